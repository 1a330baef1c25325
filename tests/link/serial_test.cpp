// The serial port driver against the sim's UART and peers.
#include <gtest/gtest.h>

#include "counting_face.h"
#include "platform/keyboard.h"
#include "platform/pic8259.h"
#include "platform/uart8250.h"
#include "sim_link_fixture.h"

namespace {

int spy_accesses;
uint8_t spy_in(void*, uint16_t) {
  ++spy_accesses;
  return 0;
}
void spy_out(void*, uint16_t, uint8_t) { ++spy_accesses; }

TEST(Serial, OpenAcceptsAPortListedInAnySlotAndRefusesAnUnlistedOne) {
  struct Case {
    const char* name;
    int16_t port;
    uint16_t table[4];  // the BIOS table as the test leaves it
    int16_t expected;
  } const cases[] = {
      {"COM1 in its own slot", 1, {0x3F8, 0, 0, 0}, 0},
      {"COM3 in the first slot", 3, {0x3E8, 0, 0, 0}, 0},
      {"COM2 in the last slot", 2, {0x3F8, 0, 0, 0x2F8}, 0},
      {"COM4 not listed", 4, {0x3F8, 0x2F8, 0x3E8, 0}, -1},
      {"COM2 not listed", 2, {0, 0, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link_boot();
    for (int com = 1; com <= 4; ++com) peer_line_calc(com, nullptr, CalcFault::none);
    for (uint16_t i = 0; i < 4; ++i) pc_pokew(pc_bda_seg, 2 * i, c.table[i]);
    // The port under test answers to a spy when it must not be touched.
    if (c.expected != 0) pc_port_map(uart_base(c.port), 8, spy_in, spy_out, nullptr);
    spy_accesses = 0;
    const uint8_t mask = pic_mask();
    const pc_handler vec = pc_getvect(static_cast<uint8_t>(c.port % 2 ? 0x0C : 0x0B));
    EXPECT_EQ(com_open(c.port), c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(spy_accesses, 0);
      EXPECT_EQ(pic_mask(), mask);
      EXPECT_EQ(pc_getvect(static_cast<uint8_t>(c.port % 2 ? 0x0C : 0x0B)), vec);
    }
  }
}

TEST(Serial, BiosTableListsTheAttachedPortsInComOrder) {
  sim_boot();
  peer_line_calc(4, nullptr, CalcFault::none);
  peer_line_calc(2, nullptr, CalcFault::none);
  EXPECT_EQ(pc_peekw(pc_bda_seg, 0), 0x2F8);
  EXPECT_EQ(pc_peekw(pc_bda_seg, 2), 0x2E8);
  EXPECT_EQ(pc_peekw(pc_bda_seg, 4), 0);
  EXPECT_EQ(pc_peekw(pc_bda_seg, 6), 0);
}

void earlier_isr() {}

TEST(Serial, CloseLeavesEverythingAsFound) {
  for (int16_t port = 1; port <= 4; ++port) {
    SCOPED_TRACE(port);
    link_boot();
    peer_line_calc(port, nullptr, CalcFault::none);
    const uint16_t base = uart_base(port);
    const uint8_t vector = port % 2 ? 0x0C : 0x0B;
    leave_uart(base, 0x1E);
    pc_setvect(vector, earlier_isr);
    const uint8_t mask = pic_mask();

    ASSERT_EQ(com_open(port), 0);
    EXPECT_EQ(uart_divisor(port), 12);
    EXPECT_EQ(uart_lcr(port), 0x03);
    EXPECT_EQ(uart_mcr(port), 0x0B);
    EXPECT_EQ(uart_ier(port), 0x05);
    EXPECT_EQ(pc_getvect(vector), com_isr);
    EXPECT_EQ(pic_mask(), mask & (vector == 0x0C ? 0xEF : 0xF7));

    EXPECT_EQ(com_close(), 0);
    EXPECT_EQ(uart_divisor(port), 0x0180);
    EXPECT_EQ(uart_lcr(port), 0x1E);
    EXPECT_EQ(uart_mcr(port), 0x01);
    EXPECT_EQ(uart_ier(port), 0x02);
    EXPECT_EQ(pc_getvect(vector), earlier_isr);
    EXPECT_EQ(pic_mask(), mask);
  }
}

void open_script_peer() {
  link_boot();
  sim_serial_script(1);
  ASSERT_EQ(com_open(1), 0);
  ASSERT_EQ(rx_reset(), 0);
}

void mask_irq4() { pc_outp(0x21, pic_mask() | 0x10); }
void unmask_irq4() { pc_outp(0x21, pic_mask() & 0xEF); }

TEST(Serial, ALineErrorDropsTheByteAndEveryReceiveBreaksAndFails) {
  struct Case {
    const char* name;
    uint8_t error_bits;  // on the first byte; 0: two bytes overrun the unread RBR
  } const cases[] = {
      {"framing", uart_lsr_fe}, {"parity", uart_lsr_pe}, {"break", uart_lsr_bi}, {"overrun", 0}};
  const uint8_t good[] = {0x42, 0x43, 0x44};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_script_peer();
    const uint64_t t = pc_now_ns();
    if (c.error_bits) {
      const uint8_t bad = 0x41;
      sim_serial_bytes(1, t + 10 * sim_ms, &bad, 1, c.error_bits);
    } else {
      mask_irq4();  // nobody reads RBR while two bytes arrive
      const uint8_t two[] = {0x40, 0x41};
      sim_serial_bytes(1, t + 10 * sim_ms, two, 2);
      sim_run_until(t + 20 * sim_ms);
      unmask_irq4();
    }
    sim_serial_bytes(1, t + 30 * sim_ms, good, 3);
    sim_run_until(t + 50 * sim_ms);

    uint8_t b = 0;
    const uint64_t start = pc_now_ns();
    EXPECT_EQ(com_get_byte(&b), 14);
    PeerBreak brk[4];
    ASSERT_EQ(peer_line_breaks(1, brk, 4), 1);
    EXPECT_LE(brk[0].start_ns - start, sim_ms);
    const double ticks =
        static_cast<double>(brk[0].end_ns - brk[0].start_ns) / static_cast<double>(pit_period_ns());
    EXPECT_GE(ticks, 1.0);
    EXPECT_LE(ticks, 2.0);
    EXPECT_EQ(com_get_byte(&b), 14);  // sticky until rx_reset
    EXPECT_EQ(com_put_byte(0x00), -1);
    EXPECT_EQ(rx_reset(), 0);
    sim_serial_bytes(1, pc_now_ns(), good, 1);
    EXPECT_EQ(com_get_byte(&b), 0);
    EXPECT_EQ(b, 0x42);
  }
}

TEST(Serial, CtsHeldOnFailsASendAfterAboutTwoSeconds) {
  open_script_peer();
  peer_line_modem(1, uart_msr_dsr | uart_msr_cts);
  const uint8_t req[] = {0x00, 0x6D};
  const uint64_t start = pc_now_ns();
  EXPECT_EQ(com_send(req, 2), -1);
  EXPECT_GE(periods_since(start), 35.0);
  EXPECT_LE(periods_since(start), 36.1);
  uint8_t sent[4];
  EXPECT_EQ(peer_line_sent(1, sent, 4), 0);
}

TEST(Serial, CableCheckReadsDataSetReady) {
  const struct {
    uint8_t modem;
    int16_t expected;
  } cases[] = {{uart_msr_dsr, 0}, {0, -1}, {uart_msr_cts | uart_msr_dcd, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modem);
    open_script_peer();
    peer_line_modem(1, c.modem);
    EXPECT_EQ(com_cable_ok(), c.expected);
  }
}

TEST(Serial, EscWhileWaitingGivesUserAbortWithinOnePollAndABreak) {
  const struct {
    const char* name;
    uint8_t modem;
    bool receiving;
  } cases[] = {{"waiting for a byte", uart_msr_dsr, true},
               {"waiting for clear-to-send", uart_msr_dsr | uart_msr_cts, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_script_peer();
    peer_line_modem(1, c.modem);
    esc_watch_on();
    const uint64_t esc_at = pc_now_ns() + 500 * sim_ms;
    sim_key_at(esc_at, 0x011B);
    uint8_t b = 0;
    const int16_t r = c.receiving ? com_get_byte(&b) : com_put_byte(0x00);
    EXPECT_EQ(r, -2);
    EXPECT_EQ(abort_flag, 1);
    PeerBreak brk[2];
    const int breaks = peer_line_breaks(1, brk, 2);
    if (c.receiving) {
      ASSERT_EQ(breaks, 1);
      EXPECT_LT(brk[0].start_ns - esc_at, sim_ms);  // the first poll after the key
      EXPECT_EQ(brk[0].end_ns, pc_now_ns());
    } else {
      EXPECT_EQ(breaks, 0);
      EXPECT_LT(pc_now_ns() - esc_at, sim_ms);
    }
    esc_watch_off();
  }
}

TEST(Serial, RxResetWaitsWhileThePeerKeepsSending) {
  open_script_peer();
  const uint64_t t = pc_now_ns();
  const uint8_t b = 0x55;
  uint64_t last = 0;
  for (int i = 0; i < 20; ++i) {  // a byte every 50 ms for a second
    last = t + static_cast<uint64_t>(i) * 50 * sim_ms;
    sim_serial_bytes(1, last, &b, 1);
  }
  sim_run_until(t + 5 * sim_ms);  // the first byte is in: the line is talking
  EXPECT_EQ(rx_reset(), 0);
  EXPECT_GT(pc_now_ns(), last + peer_char_ns);
  EXPECT_LT(periods_since(t), 18.2 + 4);  // the last byte after a second, then a quiet turn
  uint8_t got = 0;
  EXPECT_EQ(com_get_byte(&got), 14);  // the ring was emptied
}

// A USB adapter hands a stream over in bursts with 16 ms gaps, shorter than a tick: rx_reset
// begun in the middle of one still waits until the stream has ended and a quiet turn passed.
TEST(Serial, RxResetWaitsOutAStreamDeliveredInBurstsWith16msGaps) {
  open_script_peer();
  const uint64_t t = pc_now_ns();
  uint8_t burst[8];
  for (int i = 0; i < 8; ++i) burst[i] = static_cast<uint8_t>(0x30 + i);
  uint64_t last = 0;
  for (int i = 0; i < 40; ++i) {  // 8 bytes every 16 ms (+ their 8 character times) for 0.9 s
    last = t + static_cast<uint64_t>(i) * (16 * sim_ms + 8 * peer_char_ns);
    sim_serial_bytes(1, last, burst, 8);
  }
  last += 8 * peer_char_ns;
  sim_run_until(t + 300 * sim_ms);
  EXPECT_EQ(rx_reset(), 0);
  EXPECT_GT(pc_now_ns(), last);
  // The turn the last byte came in, then a quiet one.
  EXPECT_LT(pc_now_ns() - last, 4 * pit_period_ns() + sim_ms);
  EXPECT_EQ(sim_serial_unsent(1), 0);
  uint8_t got = 0;
  EXPECT_EQ(com_get_byte(&got), 14);  // the ring was emptied, and nothing came after
}

// The quiet wait counts the quiet already gone by: two ticks since the last byte, and the
// ring is emptied at once; less, and rx_reset waits a whole quiet turn from its start.
TEST(Serial, RxResetCountsTheQuietThatHasAlreadyPassed) {
  const struct {
    double ticks_quiet;  // since the last byte when rx_reset begins
    bool at_once;
  } cases[] = {{0.2, false}, {1.0, false}, {2.5, true}, {40.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks_quiet);
    open_script_peer();
    const uint8_t stray = 0x99;
    sim_serial_bytes(1, pc_now_ns(), &stray, 1);
    sim_run_until(pc_now_ns() + peer_char_ns + sim_ms);
    sim_run_until(pc_now_ns() + static_cast<uint64_t>(c.ticks_quiet * static_cast<double>(pit_period_ns())));
    const uint64_t start = pc_now_ns();
    EXPECT_EQ(rx_reset(), 0);
    if (c.at_once) {
      EXPECT_LT(pc_now_ns() - start, sim_ms);
    } else {
      EXPECT_GE(periods_since(start), 1.0);
      EXPECT_LE(periods_since(start), 2.0);
    }
    uint8_t got = 0;
    EXPECT_EQ(com_get_byte(&got), 14);  // the stray byte went with the ring
  }
}

// A wait for a key sleeps through the ticks and makes them up on waking before the line's
// interrupt is taken: a byte that came during the wait is timed by the ticks before it, so
// rx_reset after the key still waits when the byte came less than two ticks before it.
TEST(Serial, AByteDuringAKeyWaitIsTimedByTheTicksBeforeIt) {
  const struct {
    uint64_t before_key_ns;
    bool at_once;
  } cases[] = {{30 * sim_ms, false}, {1 * sim_s, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before_key_ns);
    open_script_peer();
    const uint64_t key_at = pc_now_ns() + 3 * sim_s;
    const uint8_t b = 0x42;
    sim_serial_bytes(1, key_at - c.before_key_ns, &b, 1);
    sim_key_at(key_at, 0x3B00);
    EXPECT_EQ(bios_key_read(), 0x3B00);
    const uint64_t start = pc_now_ns();
    EXPECT_EQ(rx_reset(), 0);
    if (c.at_once)
      EXPECT_LT(pc_now_ns() - start, sim_ms);
    else
      EXPECT_GE(periods_since(start), 1.0);
  }
}

// A receive sleeps through the ticks until the line or its 36th tick, and makes them up on
// waking: a byte is taken at the tick it came in, a silence ends at the 36th tick, the BIOS
// count and a tick hook's count as if every tick had woken the CPU, and the break after it
// lasts its two ticks, no longer.
TEST(Serial, AReceiveSleepsThroughTheTicksAndEndsAtTheSameTick) {
  const struct {
    double byte_after_ticks;  // 0: none comes
    int16_t result;
    uint32_t ticks;  // BIOS ticks from the start of the receive to its end
  } cases[] = {{20.5, 0, 20}, {35.5, 0, 35}, {0, 14, 38}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte_after_ticks);
    sim_boot();
    CountingFace::install();
    pc_setvect(0x1C, TickCount::hook);  // under the link's, which chains to it
    link_hooks_install();
    sim_serial_script(1);
    ASSERT_EQ(com_open(1), 0);
    ASSERT_EQ(rx_reset(), 0);
    const uint64_t start = pc_now_ns();
    const uint32_t start_bda = TickCount::bda();
    TickCount::start();
    CountingFace::sleeps = 0;
    const uint8_t sent = 0x42;
    if (c.byte_after_ticks > 0)
      sim_serial_bytes(1, start + static_cast<uint64_t>(c.byte_after_ticks * pit_period_ns()), &sent, 1);
    uint8_t b = 0;
    EXPECT_EQ(com_get_byte(&b), c.result);
    EXPECT_EQ(TickCount::bda() - start_bda, c.ticks);
    EXPECT_EQ(TickCount::calls, static_cast<int>(c.ticks));
    EXPECT_EQ(TickCount::in_order, static_cast<int>(c.ticks));
    PeerBreak brk[2];
    if (c.result == 0) {
      EXPECT_EQ(b, sent);
      EXPECT_EQ(tick_count, c.ticks);
      EXPECT_LE(CountingFace::sleeps, 2);
      EXPECT_EQ(peer_line_breaks(1, brk, 2), 0);
    } else {
      EXPECT_LE(CountingFace::sleeps, 4);  // the 36th tick, then the break's two
      ASSERT_EQ(peer_line_breaks(1, brk, 2), 1);
      EXPECT_NEAR(static_cast<double>(brk[0].start_ns - start) / pit_period_ns(), 36.0, 0.01);
      const double ticks =
          static_cast<double>(brk[0].end_ns - brk[0].start_ns) / static_cast<double>(pit_period_ns());
      EXPECT_GE(ticks, 1.0);
      EXPECT_LE(ticks, 2.0);
    }
  }
}

TEST(Serial, ALineThatNeverFallsQuietEndsBothQuietWaitsAt36Ticks) {
  link_boot();
  peer_line_calc(1, nullptr, CalcFault::flood);
  sim_run_until(100 * sim_ms);
  uint64_t start = pc_now_ns();
  ASSERT_EQ(com_open(1), 0);
  EXPECT_GE(periods_since(start), 35.0);
  EXPECT_LE(periods_since(start), 37.0);
  start = pc_now_ns();
  EXPECT_EQ(rx_reset(), 0);
  EXPECT_GE(periods_since(start), 35.0);
  EXPECT_LE(periods_since(start), 37.0);
}

TEST(Serial, UnreadBytesWrapTheRingToEmptyAt32768) {
  const struct {
    int bytes;
    int16_t expected;
  } cases[] = {{32767, 0}, {32768, 14}};
  static uint8_t data[32768];
  for (int i = 0; i < 32768; ++i) data[i] = static_cast<uint8_t>(i % 251);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    open_script_peer();
    sim_serial_bytes(1, pc_now_ns(), data, c.bytes);
    sim_run_until(pc_now_ns() + static_cast<uint64_t>(c.bytes + 10) * peer_char_ns);
    ASSERT_EQ(sim_serial_unsent(1), 0);
    uint8_t b = 0xEE;
    EXPECT_EQ(com_get_byte(&b), c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(b, data[0]);
    }
  }
}

TEST(Serial, APcLineNotAt9600Baud8N1GetsFramingErrors) {
  const struct {
    const char* name;
    uint8_t divisor_low;
    uint8_t lcr;
  } cases[] = {{"4800 baud", 24, 0x03}, {"7 data bits", 12, 0x02}, {"even parity", 12, 0x1B}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_script_peer();
    pc_outp(0x3FB, 0x80);
    pc_outp(0x3F8, c.divisor_low);
    pc_outp(0x3FB, c.lcr);
    const uint8_t b = 0x80;
    sim_serial_bytes(1, pc_now_ns(), &b, 1);
    uint8_t got = 0;
    EXPECT_EQ(com_get_byte(&got), 14);
  }
}

}  // namespace
