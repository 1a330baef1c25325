// Printer failures: time-outs that repeat until ESC, faults that stop the image at once, ESC
// between bands and rows; after each the form feed is tried, the reset pending, the watch off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "link/capture.h"
#include "link/ticks.h"
#include "output/printer.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_printer.h"
#include "print_streams.h"
#include "shell/shell_state.h"

namespace {

constexpr uint16_t key_esc = 0x011B;
constexpr uint64_t forever = 0;

struct FaultCase {
  const char* name;
  int16_t printer_type;
  int16_t kind;
  bool reset_pending;
  uint32_t at_byte;
  SimPrinterFault fault;
  uint64_t duration_ns;
  uint64_t esc_at_ns;  // 0: no key
  StatusCode result;
  int64_t printed_of_stream;  // bytes of the whole print that reach the paper; -1 all
  bool form_feed_after;       // a 0Ch follows them
};

Bytes whole_print(const FaultCase& c) {
  const bool reset = c.reset_pending;
  if (c.printer_type == 0) return c.kind == 0 ? epson_small_blank(reset) : epson_large_blank(reset);
  return c.kind == 0 ? laserjet_small_blank(reset) : laserjet_large_blank(reset);
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class PrinterFault : public testing::TestWithParam<FaultCase> {};

TEST_P(PrinterFault, FailureEndsThePrintAsWritten) {
  const FaultCase& c = GetParam();
  boot_for_print(c.printer_type);
  shell.prn_init_pending = c.reset_pending ? 1 : 0;
  std::memset(lcd_image.bytes, 0, sizeof lcd_image.bytes);
  sim_printer_fault(c.at_byte, c.fault, c.duration_ns);
  if (c.esc_at_ns) sim_key_at(c.esc_at_ns, key_esc);
  EXPECT_EQ(prn_picture(c.kind, c.printer_type), c.result);
  const Bytes all = whole_print(c);
  Bytes expected = all;
  if (c.printed_of_stream >= 0) expected.resize(static_cast<size_t>(c.printed_of_stream));
  if (c.form_feed_after) expected.push_back(0x0C);
  EXPECT_EQ(printed(), expected);
  EXPECT_EQ(shell.prn_init_pending, c.result == 0 ? 0 : 1);
  EXPECT_EQ(esc_watch, 0);
  EXPECT_EQ(abort_flag, 0);
  if (c.esc_at_ns) {
    EXPECT_GE(sim_now_ns(), c.esc_at_ns);
  }
}

// Byte offsets: Epson reset 4 bytes, then CR LF; LaserJet reset 2 bytes, then CR LF.
INSTANTIATE_TEST_SUITE_P(
    Script, PrinterFault,
    testing::Values(
        // Time-outs in the reset and the CR LF are sent again until ESC.
        FaultCase{"epson_reset_times_out_until_esc", 0, 0, true, 1, SimPrinterFault::time_out, forever,
                  5 * sim_s, -2, 1, false},
        FaultCase{"laserjet_crlf_times_out_until_esc", 1, 1, false, 1, SimPrinterFault::time_out, forever,
                  3 * sim_s, -2, 1, false},
        // ... and go on when the printer comes back on line.
        FaultCase{"epson_reset_waits_for_the_printer", 0, 1, true, 1, SimPrinterFault::time_out,
                  2500 * sim_ms, 0, 0, -1, false},
        FaultCase{"laserjet_crlf_waits_for_the_printer", 1, 0, true, 3, SimPrinterFault::busy, 4 * sim_s, 0,
                  0, -1, false},
        // I/O error and paper out in a reset or CR LF byte fail that step.
        FaultCase{"laserjet_reset_io_error", 1, 0, true, 1, SimPrinterFault::io_error, 1000, 0, -10, 1, true},
        FaultCase{"epson_crlf_paper_out", 0, 0, false, 1, SimPrinterFault::paper_out, forever, 0, -10, 1,
                  false},
        // In the image every fault stops at once, with no closing sequence and no retry.
        FaultCase{"laserjet_image_times_out", 1, 0, false, 500, SimPrinterFault::time_out, 3 * sim_s, 0, -10,
                  500, true},
        FaultCase{"epson_image_io_error", 0, 1, false, 700, SimPrinterFault::io_error, forever, 0, -10, 700,
                  false},
        FaultCase{"laserjet_image_paper_out", 1, 1, true, 1000, SimPrinterFault::paper_out, 1000, 0, -10,
                  1000, true},
        FaultCase{"epson_blank_before_the_band_times_out", 0, 0, false, 5, SimPrinterFault::time_out, forever,
                  0, -10, 5, false}),
    [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// Only the last of a band's blanks and the LF of its CR LF are tested.
TEST(PrinterFault, OnlyTheLastBlankAndTheLineFeedAreTested) {
  boot_for_print(0);
  shell.prn_init_pending = 0;
  std::memset(lcd_image.bytes, 0, sizeof lcd_image.bytes);
  // CR LF, ESC A 8: the first blank is byte 5; the band's CR is byte 5 + 8 + 4 + 222.
  sim_printer_fault(5, SimPrinterFault::io_error, 1000);
  sim_printer_fault(238, SimPrinterFault::io_error, 1000);
  EXPECT_EQ(prn_picture(0, 0), 0);
  Bytes expected = epson_small_blank(false);
  expected.erase(expected.begin() + 239);  // the CR that met the second error
  expected.erase(expected.begin() + 5);    // the blank that met the first
  EXPECT_EQ(printed(), expected);
}

// ESC stops the image after the band or row in which it was pressed: what reached the paper
// is the print up to the end of that band's graphics (Epson: before its CR LF) or that row's
// last copy (LaserJet), then the form feed.
TEST(PrinterFault, EscStopsAfterTheCurrentBandOrRow) {
  struct Case {
    int16_t type, kind;
    Bytes (*blank)(bool);
    size_t band_bytes;  // the longest stretch between two ESC tests
  } const cases[] = {
      {0, 0, epson_small_blank, 8 + 4 + 222 + 2},
      {0, 1, epson_large_blank, 7 + 4 + 444 + 2},
      {1, 0, laserjet_small_blank, 2 * 29},
      {1, 1, laserjet_large_blank, 4 * 49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind);
    boot_for_print(c.type);
    shell.prn_init_pending = 0;
    std::memset(lcd_image.bytes, 0, sizeof lcd_image.bytes);
    // At 10 us a byte, the key falls about 1000 bytes into the print.
    sim_key_at(10 * sim_ms, key_esc);
    EXPECT_EQ(prn_picture(c.kind, c.type), -2);
    Bytes got = printed();
    const Bytes all = c.blank(false);
    if (c.type == 1) {
      ASSERT_EQ(got.back(), 0x0C);
      got.pop_back();
    }
    ASSERT_LT(got.size(), all.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
    EXPECT_GE(got.size(), 990u);
    EXPECT_LE(got.size(), 1000u + c.band_bytes);
    if (c.type == 0) {
      EXPECT_EQ(all[got.size()], 0x0D);  // the band's CR LF was not sent
    } else {
      EXPECT_EQ(all[got.size()], 0x1B);  // the next row's header
    }
    EXPECT_EQ(shell.prn_init_pending, 1);
    EXPECT_EQ(esc_watch, 0);
  }
}

}  // namespace
