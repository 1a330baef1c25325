// The PC core on the sim: time, the timer chip, interrupt delivery, the keyboard ring.
#include <gtest/gtest.h>

#include <utility>

#include "counting_face.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/pit8253.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_printer.h"
#include "platform/sim/sim_serial.h"

namespace {

uint32_t bda_ticks() {
  return pc_peekw(pc_bda_seg, 0x6C) | (static_cast<uint32_t>(pc_peekw(pc_bda_seg, 0x6E)) << 16);
}

int user_ticks;
bool flag_in_handler;
void count_tick() {
  ++user_ticks;
  flag_in_handler = pc_if_set();
}

uint16_t latched_count() {
  pc_outp(0x43, 0x04);
  const uint8_t lo = pc_inp(0x40);
  return static_cast<uint16_t>(lo | (pc_inp(0x40) << 8));
}

TEST(PcCore, TimerTicksAt18Hz) {
  sim_boot();
  user_ticks = 0;
  pc_setvect(0x1C, count_tick);
  sim_run_until(10 * sim_s);
  // 10 s at 1193182/65536 Hz = 182.065 ticks
  EXPECT_EQ(bda_ticks(), 182u);
  EXPECT_EQ(user_ticks, 182);
  EXPECT_FALSE(flag_in_handler);  // delivery clears the flag for the handler
  EXPECT_TRUE(pc_if_set());       // and gives it back afterwards
}

TEST(PcCore, IdleWithInterruptsOffNeverSleeps) {
  sim_boot();
  pc_disable();
  const uint64_t before = pc_now_ns();
  for (int i = 0; i < 100; ++i) pc_idle();
  EXPECT_EQ(pc_now_ns(), before);
  EXPECT_EQ(bda_ticks(), 0u);
  pc_enable();
  pc_idle();  // the tick that fell due is delivered at once
  EXPECT_EQ(bda_ticks(), 1u);
}

TEST(PcCore, PortAccessCostsOneMicrosecond) {
  sim_boot();
  const uint64_t before = pc_now_ns();
  for (int i = 0; i < 10; ++i) (void)pc_inp(0x3FF);
  EXPECT_EQ(pc_now_ns() - before, 10000u);
  EXPECT_EQ(pc_inp(0x3FF), 0xFF);  // an unused port
}

TEST(PcCore, RateModeCountFallsOnePerClock) {
  sim_boot();
  pc_outp(0x43, 0x34);
  pc_outp(0x40, 0);
  pc_outp(0x40, 0);
  EXPECT_EQ(pit_mode(), 2);
  EXPECT_EQ(pit_reload(), 65536u);
  const uint16_t a = latched_count();
  const uint16_t b = latched_count();
  // Three port accesses of 1 us between the two latches: 3.58 clocks.
  const int16_t elapsed = static_cast<int16_t>(a - b);
  EXPECT_GE(elapsed, 3);
  EXPECT_LE(elapsed, 4);
}

TEST(PcCore, MaskedIrqWaitsForUnmask) {
  sim_boot();
  pc_outp(0x21, 0xB8 | 0x01);  // mask IRQ 0
  sim_run_until(sim_s);
  EXPECT_EQ(bda_ticks(), 0u);
  pc_outp(0x21, 0xB8);
  pc_idle();
  EXPECT_EQ(bda_ticks(), 1u);  // the latched request, once
}

TEST(PcCore, KeysReachTheBdaRingAndInt16) {
  sim_boot();
  const uint16_t words[] = {0x1E61, 0x011B, 0x1C0D};
  sim_keys(100 * sim_ms, 10 * sim_ms, words, 3);
  uint16_t w = 0;
  EXPECT_FALSE(bios_key_peek(&w));
  EXPECT_EQ(bios_key_read(), 0x1E61);
  EXPECT_GE(pc_now_ns(), 100 * sim_ms);
  EXPECT_EQ(bios_key_read(), 0x011B);
  sim_run_until(200 * sim_ms);
  ASSERT_TRUE(bios_key_peek(&w));
  EXPECT_EQ(w, 0x1C0D);
  EXPECT_EQ(bios_key_read(), 0x1C0D);
  EXPECT_FALSE(bios_key_peek(&w));
}

// A wait for a key sleeps through the ticks, once until the key, and makes each of them up on
// waking: the BIOS count and a tick hook's count are those of 10 s, and every tick's INT 08h
// and INT 1Ch ran in turn, each finding the count one up on the one before.
TEST(PcCore, AKeyWaitSleepsThroughTheTicksAndMakesEachUp) {
  sim_boot();
  CountingFace::install();
  TickCount::start();
  pc_setvect(0x1C, TickCount::hook);
  sim_key_at(10 * sim_s, 0x1E61);
  EXPECT_EQ(bios_key_read(), 0x1E61);
  EXPECT_LE(CountingFace::sleeps, 2);
  EXPECT_EQ(bda_ticks(), 182u);
  EXPECT_EQ(TickCount::calls, 182);
  EXPECT_EQ(TickCount::in_order, 182);
  // Any other wait still wakes for each tick.
  CountingFace::sleeps = 0;
  sim_run_until(20 * sim_s);
  EXPECT_GE(CountingFace::sleeps, 182);
  EXPECT_EQ(bda_ticks(), 364u);
}

// A wait that times out by ticks sleeps once until its nth tick and makes up the ones before
// it: over 500 waits of 36 ticks the BIOS count and a tick hook's count are exactly 18 000,
// every tick in turn, and the clock stands at the last tick's time (the made-up handlers ran
// while the CPU slept), not a microsecond a tick later.
TEST(PcCore, ATickWaitSleepsOnceUntilItsTickAndMakesUpTheOnesBefore) {
  sim_boot();
  CountingFace::install();
  TickCount::start();
  pc_setvect(0x1C, TickCount::hook);
  for (int i = 0; i < 500; ++i) pc_idle_ticks(36);
  EXPECT_EQ(CountingFace::sleeps, 500);
  EXPECT_EQ(bda_ticks(), 18000u);
  EXPECT_EQ(TickCount::calls, 18000);
  EXPECT_EQ(TickCount::in_order, 18000);
  const uint64_t last_tick_ns = (18000ull * 65536 * 1000000000 + pit_hz - 1) / pit_hz;
  EXPECT_LE(pc_now_ns() - last_tick_ns, 1000u);  // its own INT 08h's EOI
}

int wait_for_key(int, char**) {
  bios_key_read();
  bios_key_read();
  return 0;
}

TEST(PcCore, RunOutOfKeysEndsTheRun) {
  sim_boot();
  sim_key_at(sim_ms, 0x1E61);
  const char* argv[] = {"x"};
  EXPECT_EQ(sim_run(wait_for_key, 1, argv), sim_starved);
}

TEST(PcCore, HeapFailsAtTheNthRequest) {
  sim_boot();
  pc_heap_fail_at(3);
  void* got[4];
  for (void*& p : got) p = pc_alloc(10);
  EXPECT_NE(got[0], nullptr);
  EXPECT_NE(got[1], nullptr);
  EXPECT_EQ(got[2], nullptr);
  EXPECT_NE(got[3], nullptr);
  for (void* p : got) pc_free(p);
}

// A run that never frees its records (the program keeps its windows to the end) still leaves
// nothing behind: the next boot takes the whole far heap back, so a fuzzer's millions of
// boots stay in a fixed amount of memory.
TEST(PcCore, ABootGivesBackTheFarHeap) {
  sim_boot();
  for (int i = 0; i < 3; ++i) ASSERT_NE(pc_alloc(4000), nullptr);
  pc_free(pc_alloc(10));
  EXPECT_EQ(pc_heap_blocks(), 3u);
  sim_boot();
  EXPECT_EQ(pc_heap_blocks(), 0u);
  EXPECT_NE(pc_alloc(10), nullptr);
  EXPECT_EQ(pc_heap_blocks(), 1u);
}

// A full fixed table, or a timer slot never handed out, is a programming error: the message
// names the table and the process aborts, instead of a timer that never fires or a restore
// step that never runs.
template <int N>
void stop_step() {}
template <int... N>
void add_stop_steps(std::integer_sequence<int, N...>) {
  (pc_at_stop(stop_step<N>), ...);
}
template <int... N>
void add_give_back_steps(std::integer_sequence<int, N...>) {
  (pc_at_give_back(stop_step<N>), ...);
}

TEST(PcCoreDeathTest, FullTablesAndUnknownTimerSlotsAbortNamingTheTable) {
  struct Case {
    const char* message;
    void (*run)();
  };
  const Case cases[] = {
      {"timer slots: all 64 in use",
       [] {
         for (int i = 0; i <= 64; ++i) pc_timer_new([](void*) {}, nullptr);
       }},
      {"timer slots: pc_timer_arm of 64, not a slot in use", [] { pc_timer_arm(64, 0); }},
      {"timer slots: pc_timer_arm of -1, not a slot in use", [] { pc_timer_arm(-1, 0); }},
      {"timer slots: pc_timer_arm of 63, not a slot in use", [] { pc_timer_arm(63, 0); }},
      {"stop steps: all 16 in use", [] { add_stop_steps(std::make_integer_sequence<int, 17>{}); }},
      {"give-back steps: all 16 in use", [] { add_give_back_steps(std::make_integer_sequence<int, 17>{}); }},
      // The sim's scripts too: a step dropped in silence would let a test pass untried.
      {"sim key script: all 1024 in use",
       [] {
         for (int i = 0; i <= 1024; ++i) sim_key_at(sim_ms, 'a');
       }},
      {"sim printer script: all 32 in use",
       [] {
         for (uint32_t i = 0; i <= 32; ++i) sim_printer_fault(i, SimPrinterFault::busy);
       }},
      {"sim serial script: all 40000 in use",
       [] {
         static const uint8_t block[1000] = {};
         sim_serial_script(1);
         for (int i = 0; i <= 40; ++i) sim_serial_bytes(1, sim_ms, block, 1000);
       }},
  };
  for (const Case& c : cases) {
    sim_boot();
    EXPECT_DEATH(c.run(), c.message);
  }
}

}  // namespace
