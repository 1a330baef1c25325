// Printer output on the sim printer: the four streams byte for byte, the reset rule, the
// framed picture, and every failure driven by the printer's status script or a scripted ESC.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/capture.h"
#include "link/ticks.h"
#include "output/frame.h"
#include "output/printer.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_printer.h"
#include "print_streams.h"
#include "shell/shell_state.h"

namespace {

class PrinterStream : public testing::TestWithParam<BlankPrint> {};

// A blank LCD still prints the frame; the first print resets the printer, the second does
// not; a LaserJet print ends with a form feed, an Epson print never does.
TEST_P(PrinterStream, TwoPrintsOfABlankLcd) {
  const BlankPrint& c = GetParam();
  boot_for_print(c.printer_type);
  std::memset(lcd_image.bytes, 0, sizeof lcd_image.bytes);
  EXPECT_EQ(prn_picture(c.kind, c.printer_type), 0);
  EXPECT_EQ(printed(), c.blank(true));
  EXPECT_EQ(shell.prn_init_pending, 0);
  EXPECT_EQ(esc_watch, 0);
  sim_printer_clear();
  EXPECT_EQ(prn_picture(c.kind, c.printer_type), 0);
  EXPECT_EQ(printed(), c.blank(false));
  EXPECT_EQ(printed().back() == 0x0C, c.printer_type == 1);
}

TEST_P(PrinterStream, FailedPrintLeavesTheResetPendingForTheNext) {
  const BlankPrint& c = GetParam();
  boot_for_print(c.printer_type);
  shell.prn_init_pending = 0;
  std::memset(lcd_image.bytes, 0, sizeof lcd_image.bytes);
  sim_printer_fault(100, SimPrinterFault::paper_out, 10 * sim_ms);
  EXPECT_EQ(prn_picture(c.kind, c.printer_type), -10);
  EXPECT_EQ(shell.prn_init_pending, 1);
  sim_run_until(sim_now_ns() + 20 * sim_ms);
  sim_printer_clear();
  EXPECT_EQ(prn_picture(c.kind, c.printer_type), 0);
  EXPECT_EQ(printed(), c.blank(true));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PrinterStream, testing::ValuesIn(blank_prints),
                         [](const testing::TestParamInfo<BlankPrint>& i) {
                           return std::string(i.param.name);
                         });

// The picture's top left and bottom right pixels land where the frame puts them, top row of a
// band in the highest bits and the leftmost pixel of a raster byte in the highest bits.
TEST(PrinterStream, PictureCornersLandInPlace) {
  struct Patch {
    int16_t kind, type;
    size_t offset;  // in the stream after the reset
    uint8_t value;
    int copies;
  };
  // Epson small: band 1 (rows 4-7) data begins after CR LF, ESC A 8, band 0 (8 + 4 + 222 + 2)
  // and its own 8 blanks and header; column 8 is 24 bytes in. Band 12 (rows 48-51) holds the
  // last picture row as its bottom row: column 71, bits 1-0.
  const size_t band = 8 + 4 + 222 + 2;
  const size_t epson_band1 = 2 + 3 + band + 12;
  const size_t epson_band12 = 2 + 3 + 12 * band + 12;
  // LaserJet small: row r's data begins after CR LF, the two 5- and 6-byte commands and r rows
  // sent twice (6 + 23 bytes each) and its own header; byte 3 + column / 4.
  const size_t lj_row = 2 * (6 + 23);
  const size_t lj_start = 2 + 6 + 5;
  const Patch patches[] = {
      {0, 0, epson_band1 + 24, 0xC0, 3},
      {0, 0, epson_band12 + 71 * 3, 0x03, 3},
      {0, 1, lj_start + 4 * lj_row + 6 + 5, 0xC0, 1},
      {0, 1, lj_start + 4 * lj_row + 29 + 6 + 5, 0xC0, 1},  // the row's second copy
      {0, 1, lj_start + 51 * lj_row + 6 + 20, 0x03, 1},
      {0, 1, lj_start + 51 * lj_row + 29 + 6 + 20, 0x03, 1},
  };
  for (int16_t type = 0; type < 2; ++type) {
    SCOPED_TRACE(type);
    boot_for_print(type);
    shell.prn_init_pending = 0;
    std::memset(lcd_image.bytes, 0, sizeof lcd_image.bytes);
    lcd_image.bytes[0] = 0x80;
    lcd_image.bytes[383] = 0x01;
    EXPECT_EQ(prn_picture(0, type), 0);
    Bytes expected = type == 0 ? epson_small_blank(false) : laserjet_small_blank(false);
    for (const Patch& p : patches)
      if (p.type == type)
        for (int i = 0; i < p.copies; ++i) expected[p.offset + i] = p.value;
    EXPECT_EQ(printed(), expected);
  }
}

TEST(Frame, PictureIsComplementedInsideTheFrame) {
  sim_boot();
  LcdImage picture{};
  for (int i = 0; i < lcd_image_bytes; ++i) picture.bytes[i] = static_cast<uint8_t>(i * 7);
  const LcdImage before = picture;
  frame_picture(&picture);
  EXPECT_EQ(0, std::memcmp(framed_image.bytes, frame_top_block, 40));
  EXPECT_EQ(0, std::memcmp(framed_image.bytes + 520, frame_bottom_block, 40));
  for (int row = 0; row < 48; ++row) {
    const uint8_t* r = framed_image.bytes + 10 * (row + 4);
    EXPECT_EQ(r[0], 0xFD);
    EXPECT_EQ(r[9], 0xBF);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(r[1 + i], static_cast<uint8_t>(~static_cast<uint8_t>((row * 8 + i) * 7)));
  }
  EXPECT_EQ(0, std::memcmp(&picture, &before, sizeof picture));  // the picture is not changed
  // The pixel test: the frame is black, the margin and anything outside white.
  EXPECT_TRUE(frame_pixel_black(2, 6));
  EXPECT_FALSE(frame_pixel_black(3, 7));
  EXPECT_FALSE(frame_pixel_black(-1, 6));
  EXPECT_FALSE(frame_pixel_black(2, 80));
}

TEST(Printer, ReadyMasksTheStatus) {
  struct Case {
    const char* name;
    bool detach;
    SimPrinterFault fault;
    bool faulty;
    int16_t expected;
  } const cases[] = {
      {"ready", false, SimPrinterFault::busy, false, 0x10},
      {"busy", false, SimPrinterFault::busy, true, 0x10},
      {"off line", false, SimPrinterFault::time_out, true, 0x00},
      {"paper out", false, SimPrinterFault::paper_out, true, 0x30},
      {"I/O error", false, SimPrinterFault::io_error, true, 0x18},
      {"nothing attached", true, SimPrinterFault::busy, false, 0x08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_boot();
    if (c.detach) sim_printer_detach();
    if (c.faulty) sim_printer_fault(0, c.fault);
    EXPECT_EQ(prn_ready(), c.expected);
  }
}

}  // namespace
