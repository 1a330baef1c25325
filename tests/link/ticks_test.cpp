// Tick services, the timer modes, the hooks and the ESC watch, on the sim's virtual clock.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/keyboard.h"
#include "platform/pc.h"
#include "platform/pit8253.h"
#include "platform/sim/sim.h"
#include "platform/timer_modes.h"
#include "sim_link_fixture.h"

namespace {

// Runs the tick services, the timer modes, the hooks and the ESC watch against the simulated PC.
// Each test boots the machine afresh, then lets virtual time pass, either by calling a waiting
// routine or by scheduling keyboard events and running the clock beyond them. Elapsed time is read
// from the virtual clock, so the bounds can be exact. Order matters where handlers chain: a test's
// own handler has to be in the vector before the hook that should call it is installed.
void boot_with_hooks() { link_boot(); }

struct WaitCase {
  const char* name;
  double start_in_tick;  // where in a tick period the wait begins, 0..1
};

TEST(Ticks, ThirtySixTickWaitLastsBetween35And36Periods) {
  const WaitCase cases[] = {{"just after a tick", 0.001}, {"mid tick", 0.5}, {"just before a tick", 0.999}};
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    boot_with_hooks();
    const uint64_t period = pit_period_ns();
    sim_run_until(pc_now_ns() + 10 * period + static_cast<uint64_t>(c.start_in_tick * period));
    const uint64_t before = pc_now_ns();
    tick_wait(36);
    const double periods = static_cast<double>(pc_now_ns() - before) / static_cast<double>(period);
    EXPECT_GE(periods, 35.0);
    EXPECT_LE(periods, 36.0);
    if (c.start_in_tick < 0.01) {
      EXPECT_GT(periods, 35.9);
    }
    if (c.start_in_tick > 0.99) {
      EXPECT_LT(periods, 35.1);
    }
  }
}

// The timer counts about 1.19 clocks per microsecond, so a 3 us reading spans about 3.6. For 9
// clocks the third reading is the first to pass the mark (about 10.7); 90 would need some 26
// readings and stops at the limit of five. Zero and negative counts still cost one reading after
// the start value.
TEST(Ticks, SettleDelayStopsAfterFiveReadingsOrNClocks) {
  struct Case {
    int16_t n_clocks;
    int readings;  // latch and read after the start value
  } const cases[] = {{90, 5}, {9, 3}, {1, 1}, {0, 1}, {-5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n_clocks);
    boot_with_hooks();
    const uint64_t before = pc_now_ns();
    settle_delay(c.n_clocks);
    // Each reading is three port accesses of 1 us (latch, low byte, high byte).
    EXPECT_EQ(pc_now_ns() - before, static_cast<uint64_t>(3000 * (1 + c.readings)));
    EXPECT_TRUE(pc_if_set());
  }
}

TEST(Ticks, RemoveGivesBackEveryVectorAndTheBiosTimerMode) {
  sim_boot();
  const uint8_t vectors[] = {0x09, 0x1B, 0x1C, 0x23};
  pc_handler before[4];
  for (int i = 0; i < 4; ++i) before[i] = pc_getvect(vectors[i]);
  const uint8_t mode_before = pit_mode();

  link_hooks_install();
  // Without this check, an install that changed nothing would pass the comparison after the
  // removal.
  for (int i = 0; i < 4; ++i) EXPECT_NE(pc_getvect(vectors[i]), before[i]) << int(vectors[i]);
  EXPECT_EQ(pit_mode(), 2);
  EXPECT_EQ(pit_reload(), 65536u);
  // Lets the hooks run through some 18 ticks, so that the removal is tested after use.
  sim_run_until(sim_s);

  link_hooks_remove();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pc_getvect(vectors[i]), before[i]) << int(vectors[i]);
  EXPECT_EQ(pit_mode(), mode_before);
  // Pins the BIOS mode itself; the line above would also hold if the timer had been in mode 2 from
  // the start.
  EXPECT_EQ(pit_mode(), 3);
  EXPECT_EQ(pit_reload(), 65536u);
}

int earlier_ticks;
uint8_t count_seen_by_earlier;
void earlier_tick_handler() {
  ++earlier_ticks;
  count_seen_by_earlier = tick_count;
}

TEST(Ticks, TickHandlerChainsToThePreviousHandlerFirst) {
  sim_boot();
  earlier_ticks = 0;
  // Has to precede tick_hook_install, which chains to the handler it finds in the vector.
  pc_setvect(0x1C, earlier_tick_handler);
  tick_hook_install();
  timer_rate_mode();
  tick_wait(5);
  EXPECT_EQ(earlier_ticks, 5);
  EXPECT_EQ(tick_count, 5);
  EXPECT_EQ(count_seen_by_earlier, 4);  // it ran before this tick was counted
}

// The BIOS keyboard buffer is empty when its head and tail offsets are equal.
uint16_t bda_head() { return pc_peekw(pc_bda_seg, 0x1A); }
uint16_t bda_tail() { return pc_peekw(pc_bda_seg, 0x1C); }

// Keys before the watch go in with the watch off; keys during it with the watch on.
struct WatchCase {
  const char* name;
  uint16_t before_watch;  // 0: none
  KeyEvent during;        // a release carries no key
  uint8_t abort_expected;
};

// A key already waiting is dealt with at the next keyboard event, even a release that brings no
// key. The flag needs the whole word 011Bh: Ctrl-[ gives the same character 1Bh with another scan
// code and does not count.
TEST(Ticks, EscWatchSwallowsEveryKeyAndFlagsOnlyTheEscKey) {
  const WatchCase cases[] = {
      {"ESC during the watch", 0, {KeyEventKind::press, 0x011B}, 1},
      {"Ctrl-[ has 1Bh but scan 1Ah", 0, {KeyEventKind::press, 0x1A1B}, 0},
      {"a letter during the watch is lost", 0, {KeyEventKind::press, 0x1E61}, 0},
      {"ESC waiting before, a release during", 0x011B, {KeyEventKind::release, 0}, 1},
      {"a letter waiting before, a release during", 0x1E61, {KeyEventKind::release, 0}, 0},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    boot_with_hooks();
    if (c.before_watch) {
      sim_key_at(10 * sim_ms, c.before_watch);
      sim_run_until(20 * sim_ms);
      // Makes sure the early key really waits in the buffer, or the case would start from an empty
      // one.
      ASSERT_NE(bda_head(), bda_tail());
    }
    esc_watch_on();
    sim_event_at(30 * sim_ms, c.during);
    sim_run_until(40 * sim_ms);
    EXPECT_EQ(abort_flag, c.abort_expected);
    EXPECT_EQ(bda_head(), bda_tail());  // nothing left for the readers
    esc_watch_off();
    EXPECT_EQ(abort_flag, 0);
    uint16_t w = 0;
    EXPECT_FALSE(bios_key_peek(&w));
  }
}

TEST(Ticks, EscWithTheWatchOffReachesTheReaders) {
  boot_with_hooks();
  sim_key_at(10 * sim_ms, 0x011B);
  sim_run_until(20 * sim_ms);
  EXPECT_EQ(abort_flag, 0);
  EXPECT_EQ(bios_key_read(), 0x011B);
}

pc_handler bios_keyboard;
uint64_t pause_entered_ns, pause_left_ns;
void timed_bios_keyboard() {
  pause_entered_ns = pc_now_ns();
  pc_call_handler(bios_keyboard);
  pause_left_ns = pc_now_ns();
}

// The hook is taken out and put back so that the timed wrapper lies beneath it: hook, wrapper,
// BIOS handler.
TEST(Ticks, PauseEndsWithinOneTick) {
  boot_with_hooks();
  kbd_hook_remove();
  bios_keyboard = pc_getvect(0x09);
  pc_setvect(0x09, timed_bios_keyboard);
  kbd_hook_install();
  sim_event_at(100 * sim_ms, {KeyEventKind::pause, 0});
  sim_run_until(sim_s);
  EXPECT_EQ(pc_peekb(pc_bda_seg, 0x18) & 0x08, 0);
  // If the wrapper never ran, both times would still be zero and the upper bound alone would pass.
  EXPECT_GT(pause_left_ns, pause_entered_ns);
  EXPECT_LE(pause_left_ns - pause_entered_ns, pit_period_ns());
}

int raise_sigint_and_idle(int, char**) {
  pc_raise_signal(SIGINT);
  pc_idle();
  return 0;
}

int raise_sigint_with_break_hooks(int, char**) {
  break_hook_install();
  return raise_sigint_and_idle(0, nullptr);
}

// The first case shows that the signal does end a program, with code 130 (128 + 2), which gives
// the 0 of the second case its meaning.
TEST(Ticks, SigintDoesNothingWhileTheBreakHooksAreIn) {
  const struct {
    const char* name;
    sim_entry_fn entry;
    int exit_code;
  } cases[] = {{"DOS's Ctrl-C exit", raise_sigint_and_idle, 128 + SIGINT},
               {"break hooks in", raise_sigint_with_break_hooks, 0}};
  const char* argv[] = {"dorvas"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim_boot();
    EXPECT_EQ(sim_run(c.entry, 1, argv), c.exit_code);
  }
}

}  // namespace
