// INT 17h on the sim printer: bytes, handshake time, the busy wait and the scripted faults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/bios_printer.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_printer.h"

namespace {

uint32_t bda_ticks() {
  return pc_peekw(pc_bda_seg, 0x6C) | (static_cast<uint32_t>(pc_peekw(pc_bda_seg, 0x6E)) << 16);
}

bool key_in_ring() { return pc_peekw(pc_bda_seg, 0x1A) != pc_peekw(pc_bda_seg, 0x1C); }

TEST(BiosPrinter, ReadyPrinterTakesEveryByteAndChargesItsHandshake) {
  sim_boot();
  sim_printer_byte_ns(50000);
  EXPECT_EQ(bios_printer_status(0), 0x90);
  const uint8_t bytes[] = {0x1B, 0x40, 0x00, 0xFF, 0x0D, 0x0A};
  for (uint8_t b : bytes) EXPECT_EQ(bios_printer_write(0, b), 0x90);
  ASSERT_EQ(sim_printer_count(), sizeof bytes);
  EXPECT_EQ(0, std::memcmp(sim_printer_bytes(), bytes, sizeof bytes));
  EXPECT_EQ(pc_now_ns(), 6 * 50000u);
}

TEST(BiosPrinter, NothingAttachedOrAnotherPortIsNotSelected) {
  sim_boot();
  EXPECT_EQ(bios_printer_status(1), 0x88);
  EXPECT_EQ(bios_printer_write(1, 'A'), 0x88);
  sim_printer_detach();
  EXPECT_EQ(bios_printer_status(0), 0x88);
  EXPECT_EQ(bios_printer_write(0, 'A'), 0x88);
  EXPECT_EQ(sim_printer_count(), 0u);
}

struct FaultCase {
  const char* name;
  SimPrinterFault fault;
  uint64_t duration_ns;
  uint8_t status_of_byte_2;  // what INT 17h 00h returns for the third byte
  uint64_t time_spent_ns;    // on that byte, beyond the handshakes
  bool byte_2_taken;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class BiosPrinterFault : public testing::TestWithParam<FaultCase> {};

TEST_P(BiosPrinterFault, ThirdByteMeetsTheScript) {
  const FaultCase& c = GetParam();
  sim_boot();
  sim_printer_byte_ns(0);
  sim_printer_fault(2, c.fault, c.duration_ns);
  EXPECT_EQ(bios_printer_write(0, 'a'), 0x90);
  EXPECT_EQ(bios_printer_write(0, 'b'), 0x90);
  const uint64_t before = pc_now_ns();
  EXPECT_EQ(bios_printer_write(0, 'c'), c.status_of_byte_2);
  EXPECT_EQ(pc_now_ns() - before, c.time_spent_ns);
  EXPECT_EQ(sim_printer_count(), c.byte_2_taken ? 3u : 2u);
}

// A busy printer is waited for; one busy for longer than a second times out without taking the
// byte; paper out and I/O errors come back at once.
INSTANTIATE_TEST_SUITE_P(
    Script, BiosPrinterFault,
    testing::Values(
        FaultCase{"busy_half_second", SimPrinterFault::busy, 500 * sim_ms, 0x90, 500 * sim_ms, true},
        FaultCase{"busy_two_seconds", SimPrinterFault::busy, 2 * sim_s, 0x11, lpt_busy_wait_ns, false},
        FaultCase{"off_line", SimPrinterFault::time_out, 0, 0x01, lpt_busy_wait_ns, false},
        FaultCase{"paper_out", SimPrinterFault::paper_out, 0, 0xB0, 0, false},
        FaultCase{"io_error", SimPrinterFault::io_error, 0, 0x98, 0, false},
        FaultCase{"not_selected", SimPrinterFault::not_selected, 0, 0x80, 0, false}),
    [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST(BiosPrinter, TimedOutByteGoesThroughOnceThePrinterRecovers) {
  sim_boot();
  sim_printer_fault(0, SimPrinterFault::busy, 1500 * sim_ms);
  EXPECT_EQ(bios_printer_write(0, 'x') & 0x29, 0x01);
  EXPECT_EQ(bios_printer_write(0, 'x'), 0x90);
  ASSERT_EQ(sim_printer_count(), 1u);
  EXPECT_EQ(sim_printer_bytes()[0], 'x');
  EXPECT_EQ(bios_printer_status(0), 0x90);  // the script is played out
}

TEST(BiosPrinter, BusyWaitIdlesWithInterruptsOnAndRestoresTheFlag) {
  sim_boot();
  sim_printer_fault(0, SimPrinterFault::time_out);
  pc_disable();
  EXPECT_EQ(bios_printer_write(0, 'x'), 0x01);
  EXPECT_FALSE(pc_if_set());  // the caller's flag comes back, as IRET gives it
  // The timer kept ticking through the second of waiting: 18 ticks.
  EXPECT_EQ(bda_ticks(), 18u);
}

TEST(BiosPrinter, KeyTypedDuringAPrintArrivesBetweenBytes) {
  sim_boot();
  sim_printer_byte_ns(100000);
  sim_key_at(250000, 0x011B);
  int bytes_before_key = 0;
  while (!key_in_ring() && bytes_before_key < 10) {
    bios_printer_write(0, 'x');
    ++bytes_before_key;
  }
  // The key falls due during the third byte's handshake; the fourth call delivers it first.
  EXPECT_EQ(bytes_before_key, 4);
  EXPECT_EQ(bios_printer_status(0), 0x90);
}

}  // namespace
