// The receive queue of a host line on the sim's clock: what reaches the UART, and when, as a
// device delivers reads of up to 256 bytes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/line_rx.h"
#include "platform/pc.h"
#include "platform/pic8259.h"
#include "platform/sim/sim.h"
#include "platform/uart8250.h"

namespace {

constexpr uint16_t com1 = 0x3F8;

struct Received {
  uint8_t byte;
  uint8_t lsr;
  uint64_t at_ns;
};

struct Bench {
  LineRx rx;
  std::vector<Received> got;
};
Bench bench;

// An ISR as the link's: RBR, LSR, EOI.
void isr() {
  const uint8_t byte = pc_inp(com1);
  const uint8_t lsr = pc_inp(com1 + 5);
  bench.got.push_back({byte, lsr, pc_now_ns()});
  pc_outp(0x20, 0x20);
}

void on_rbr_read(void*) { pc_timer_arm(bench.rx.hand_timer, pc_now_ns()); }
void on_format(void*, uint16_t, uint8_t) { line_rx_hand(&bench.rx); }
constexpr UartLine line{.format = on_format, .rbr_read = on_rbr_read};

void boot(uint16_t divisor) {
  sim_boot();
  bench.got.clear();
  bench.rx.hand_timer = -1;
  uart_attach(1, &line, nullptr);
  line_rx_attach(&bench.rx, 1, nullptr, nullptr);
  pc_outp(com1 + 3, 0x80);
  pc_outp(com1 + 0, static_cast<uint8_t>(divisor));
  pc_outp(com1 + 1, static_cast<uint8_t>(divisor >> 8));
  pc_outp(com1 + 3, 0x03);
  pc_outp(com1 + 1, 0x01);
  pc_outp(com1 + 4, 0x08);
  pc_setvect(0x0C, isr);
  pc_outp(0x21, pic_mask() & 0xEF);
}

// n bytes as one look at the device delivered them at now: 0, 1, 2, ...
void deliver(int n, uint8_t first = 0) {
  uint8_t bytes[line_rx_slots], errors[line_rx_slots] = {};
  for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  line_rx_arrived(&bench.rx, bytes, errors, n, pc_now_ns());
}

TEST(LineRx, ABurstAfterAQuietLineIsInByItsLastBytesWireTime) {
  boot(12);
  sim_run_until(sim_s);
  deliver(392);  // a whole reply in one look, as a USB adapter or rz31sim --baud 0 hands it over
  sim_run_until(sim_s + 10 * sim_ms);
  ASSERT_EQ(bench.got.size(), 392u);
  // Its bytes were on the wire before the look: the program has them all at once.
  EXPECT_LT(bench.got[391].at_ns - sim_s, 2 * sim_ms);
  for (size_t i = 0; i < 392; ++i) {
    EXPECT_EQ(bench.got[i].byte, static_cast<uint8_t>(i)) << i;
    EXPECT_EQ(bench.got[i].lsr & 0x1E, 0) << i;  // never an overrun
  }
}

TEST(LineRx, AFloodReachesTheUartNoFasterThanTheProgrammedSpeed) {
  const struct {
    const char* name;
    uint16_t divisor;
  } speeds[] = {{"9600 baud", 12}, {"1200 baud", 96}};
  for (const auto& s : speeds) {
    SCOPED_TRACE(s.name);
    boot(s.divisor);
    // Quiet long enough that a whole first read can have been on the wire before it.
    const uint64_t start = 5 * sim_s, end = start + 2 * sim_s;
    sim_run_until(start);
    // The device keeps the queue full, a read of 256 at a time, as a pty at full speed does.
    while (pc_now_ns() < end) {
      while (line_rx_room(&bench.rx) >= line_rx_read_bytes) deliver(line_rx_read_bytes);
      sim_run_until(pc_now_ns() + 10 * sim_ms);
    }
    const uint64_t char_ns = uart_char_ns(1);
    // After the first read's bytes, which had been on the wire, one byte time each.
    const double wire = static_cast<double>(end - start) / static_cast<double>(char_ns);
    EXPECT_LE(static_cast<double>(bench.got.size()), line_rx_read_bytes + wire + 4);
    EXPECT_GE(static_cast<double>(bench.got.size()), line_rx_read_bytes + wire - 8);
    // No byte before its slot: the first read's last byte had its slot at the read.
    for (size_t i = line_rx_read_bytes; i < bench.got.size(); ++i)
      ASSERT_GE(bench.got[i].at_ns, start + (i - line_rx_read_bytes + 1) * char_ns) << i;
  }
}

}  // namespace
