// The order of the link's port writes and vector changes, step by step, where the UART, the
// interrupt controller and the timer depend on it: com_open and com_close, the break, the hook
// install and remove orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bus_recorder.h"
#include "platform/pic8259.h"
#include "platform/uart8250.h"
#include "sim_link_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Empty handlers that serve only as distinct addresses: each stands for whatever held a vector
// beforehand, so a restored vector can be told from the link's own.
void earlier_isr() {}
void earlier_09() {}
void earlier_1b() {}
void earlier_1c() {}
void earlier_23() {}

// At least two digits, so 5 gives "05h" and 0x3FB gives "3FBh", the form the recorder's lines are
// compared in.
std::string hex(unsigned v) {
  char t[8];
  std::snprintf(t, sizeof t, "%02Xh", v);
  return t;
}

// Each case leaves known values in the UART, vector and mask, then compares the recorded steps of
// com_open and com_close with exact lists. The found LCR comes with bit 7 (DLAB) clear (1Eh) and
// set (9Eh), as that bit decides what offsets 0 and 1 address.
TEST(RegisterOrder, OpenProgramsTheUartThenHooksThenUnmasksAndCloseGivesBackAsFound) {
  const struct {
    int16_t port;
    uint8_t found_lcr;
  } cases[] = {{1, 0x1E}, {1, 0x9E}, {2, 0x9E}, {3, 0x1E}, {4, 0x9E}};
  for (const auto& c : cases) {
    SCOPED_TRACE("COM" + std::to_string(c.port) + " found with LCR " + hex(c.found_lcr));
    link_boot();
    peer_line_calc(c.port, nullptr, CalcFault::none);
    const uint16_t base = uart_base(c.port);
    // Odd ports use IRQ4 (vector 0Ch, mask bit 4), even ones IRQ3 (vector 0Bh, mask bit 3); ANDing
    // with EFh or F7h clears that one bit and leaves the other lines' masks alone.
    const uint8_t vector = c.port % 2 ? 0x0C : 0x0B;
    const uint8_t enable = vector == 0x0C ? 0xEF : 0xF7;
    leave_uart(base, c.found_lcr);
    pc_setvect(vector, earlier_isr);
    const uint8_t mask = pic_mask();
    BusRecorder::forget_names();
    BusRecorder::name(com_isr, "com_isr");
    BusRecorder::name(earlier_isr, "earlier");
    auto out = [&](int reg, unsigned v) { return "out " + hex(base + reg) + " " + hex(v); };
    const std::string vec = "vec " + hex(vector) + " ";
    const std::string unmask = "out 21h " + hex(mask & enable);
    const std::string remask = "out 21h " + hex(mask);
    const std::initializer_list<uint16_t> ports = {base, uint16_t(base + 1), uint16_t(base + 3),
                                                   uint16_t(base + 4), 0x21};

    BusRecorder::start();
    ASSERT_EQ(com_open(c.port), 0);
    // LCR 00h clears DLAB first, so 05h reaches the interrupt enable register even if the port was
    // found with 9Eh. With DLAB set, 00h and 0Ch form divisor 12, which is 9600 baud. The handler
    // is in its vector before the IRQ is unmasked.
    EXPECT_EQ(BusRecorder::lines(ports),
              (Lines{out(3, 0x00), out(4, 0x0B), out(1, 0x05), out(3, 0x80), out(1, 0x00), out(0, 0x0C),
                     out(3, 0x03), vec + "com_isr", unmask}));

    BusRecorder::start();
    EXPECT_EQ(com_close(), 0);
    // Divisor 0180h goes back under DLAB; then LCR 1Eh clears DLAB so that 02h lands in the
    // interrupt enable register and not in the divisor's high byte. Only then is the found LCR
    // written, which may set DLAB again.
    EXPECT_EQ(BusRecorder::lines(ports),
              (Lines{out(4, 0x01), out(3, 0x80), out(1, 0x01), out(0, 0x80), out(3, 0x1E), vec + "earlier",
                     out(1, 0x02), out(3, c.found_lcr), remask}));
    BusRecorder::stop();
    EXPECT_EQ(uart_divisor(c.port), 0x0180);
    EXPECT_EQ(uart_lcr(c.port), c.found_lcr);
    EXPECT_EQ(uart_mcr(c.port), 0x01);
    EXPECT_EQ(uart_ier(c.port), 0x02);
    EXPECT_EQ(pc_getvect(vector), earlier_isr);
    EXPECT_EQ(pic_mask(), mask);
  }
}

TEST(RegisterOrder, ABreakSetsBitSixForOneToTwoTicksAndClearsOnlyIt) {
  link_boot();
  sim_serial_script(1);
  ASSERT_EQ(com_open(1), 0);
  BusRecorder::start();
  com_break();
  const std::vector<BusRecorder::Step> steps = BusRecorder::kept({0x3FB});
  BusRecorder::stop();
  ASSERT_EQ(steps.size(), 2u);
  // 43h is the 8N1 value 03h with bit 6 added, so the second write must bring back 03h exactly.
  EXPECT_EQ(BusRecorder::line(steps[0].event), "out 3FBh 43h");
  EXPECT_EQ(BusRecorder::line(steps[1].event), "out 3FBh 03h");
  const double ticks =
      static_cast<double>(steps[1].at_ns - steps[0].at_ns) / static_cast<double>(pit_period_ns());
  // A wait counted in ticks starts partway through one, so two tick edges span between one and two
  // periods.
  EXPECT_GE(ticks, 1.0);
  EXPECT_LE(ticks, 2.0);
}

TEST(RegisterOrder, HooksGoInAndOutInTheirOrderAndTheTimerChangesWithInterruptsOff) {
  sim_boot();
  pc_setvect(0x09, earlier_09);
  pc_setvect(0x1B, earlier_1b);
  pc_setvect(0x1C, earlier_1c);
  pc_setvect(0x23, earlier_23);
  BusRecorder::start();
  link_hooks_install();
  // The handlers are named once they are in; the lines are read afterwards.
  BusRecorder::forget_names();
  // Vectors 1Bh and 23h share one handler, so this name also appears in the 23h line.
  BusRecorder::name(pc_getvect(0x09), "kbd_handler");
  BusRecorder::name(pc_getvect(0x1B), "break_handler");
  BusRecorder::name(pc_getvect(0x1C), "tick_handler");
  BusRecorder::name(earlier_09, "earlier09");
  BusRecorder::name(earlier_1b, "earlier1B");
  BusRecorder::name(earlier_1c, "earlier1C");
  BusRecorder::name(earlier_23, "earlier23");
  // Both modes load count 0, which the timer takes as 65536, so the tick rate stays the same.
  // Every write must carry the cli mark, as the count goes in as two separate bytes.
  auto timer = [](const char* mode) {
    return Lines{std::string("out 43h ") + mode + " cli", "out 80h 00h cli", "out 40h 00h cli",
                 "out 80h 00h cli", "out 40h 00h cli"};
  };
  Lines expected = {"vec 23h break_handler", "vec 1Bh break_handler", "vec 1Ch tick_handler",
                    "vec 09h kbd_handler cli"};
  for (const std::string& l : timer("34h")) expected.push_back(l);
  EXPECT_EQ(BusRecorder::lines({0x40, 0x43, 0x80}), expected);

  BusRecorder::start();
  link_hooks_remove();
  // Not the install order reversed: the tick hook leaves before the keyboard's, and the break
  // vectors, first in, are last out.
  expected = {"vec 1Ch earlier1C", "vec 09h earlier09 cli"};
  for (const std::string& l : timer("36h")) expected.push_back(l);
  expected.push_back("vec 1Bh earlier1B");
  expected.push_back("vec 23h earlier23");
  EXPECT_EQ(BusRecorder::lines({0x40, 0x43, 0x80}), expected);
  BusRecorder::stop();
}

}  // namespace
