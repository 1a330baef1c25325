// The output-kind table driving every writer, and the picture encoders on a file opened by the
// opener that asks nothing, on a machine with no shell set up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures.h"
#include "link/capture.h"
#include "output/output_kinds.h"
#include "output/picture_put.h"
#include "output_fixture.h"
#include "platform/dos.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_drives.h"
#include "platform/sim/sim_printer.h"
#include "shell/shell_state.h"

namespace {

// What each kind's writer must give for the lopsided capture: a print on the printer type
// its fixture was made for, a file under LOPSIDED and the row's extension.
struct Expected {
  int16_t printer_type;
  const char* fixture;
};
const Expected expected[] = {
    {1, "lopsided_laserjet_small.prn"},
    {0, "lopsided_epson_large.prn"},
    {0, "lopsided.tif"},
    {0, "lopsided.eps"},
};
static_assert(sizeof expected / sizeof expected[0] == output_kind_count);

TEST(OutputKinds, EveryRowsWriterGivesItsExpectedBytes) {
  for (const OutputKindRow& row : output_kinds) {
    const Expected& e = expected[row.kind];
    SCOPED_TRACE(e.fixture);
    output_boot();
    sim_set_date_time(2031, 3, 7, 9, 5, 30);  // as the expected EPS was made
    lcd_image = lopsided_picture<LcdImage>();
    shell.prn_init_pending = 1;
    settings.printer_type = e.printer_type;
    char name[13] = "LOPSIDED";
    if (row.extension) std::strcat(name, row.extension);
    EXPECT_EQ(row.write({.name = name, .row = 0, .printer_type = e.printer_type}), 0);
    if (row.extension) {
      const std::string stored = read_drive_file(name);
      EXPECT_EQ(static_cast<int>(stored.size()), row.file_bytes);
      EXPECT_EQ(stored, fixture(e.fixture));
      EXPECT_EQ(sim_printer_count(), 0u);
    } else {
      const char* printed = reinterpret_cast<const char*>(sim_printer_bytes());
      EXPECT_EQ(std::string(printed, sim_printer_count()), fixture(e.fixture));
    }
    EXPECT_EQ(sim_bells(), 0);
  }
}

// A bare machine: no screen, no windows, no critical-error handler. Any key the code waited
// for would fail the test, as the sim has none scripted.
class Encoders : public testing::Test {
 protected:
  void SetUp() override { sim_boot(); }
};

TEST_F(Encoders, TiffAndEpsOnAPlainFileAreTheProgramsBytes) {
  write_drive_file("OLD.EPS", std::string(5000, 'x'));  // replaced, not asked about
  const LcdImage picture = lopsided_picture<LcdImage>();

  DosResult f = picture_file_create("C:\\LOPSIDED.TIF");
  ASSERT_FALSE(f.carry);
  EXPECT_EQ(tiff_put(f.ax, tiff_bytes(picture.bytes)), tiff_file_bytes);
  dos_close(f.ax);
  EXPECT_EQ(read_drive_file("LOPSIDED.TIF"), fixture("lopsided.tif"));

  f = picture_file_create("OLD.EPS");
  ASSERT_FALSE(f.carry);
  const EpsStamp stamp{.year = 2031, .month = 3, .day = 7, .hour = 9, .minute = 5};
  EXPECT_EQ(eps_put(f.ax, eps_bytes(picture.bytes, "LOPSIDED.EPS", stamp)), eps_file_bytes);
  dos_close(f.ax);
  // The fixture's title is its own name; the rest of the file stands as it is.
  std::string eps = read_drive_file("OLD.EPS");
  EXPECT_EQ(eps, fixture("lopsided.eps"));

  // Another title and stamp land in their fields and nowhere else.
  f = picture_file_create("OTHER.EPS");
  ASSERT_FALSE(f.carry);
  const EpsStamp later{.year = 2104, .month = 12, .day = 31, .hour = 23, .minute = 59};
  EXPECT_EQ(eps_put(f.ax, eps_bytes(picture.bytes, "a-much-longer-title", later)), eps_file_bytes);
  dos_close(f.ax);
  const std::string other = read_drive_file("OTHER.EPS");
  EXPECT_EQ(other.substr(87, 21), "%%Title: a-much-longe");
  EXPECT_EQ(other.substr(110, 30), "%%CreationDate: 12/31/04 23:59");
  eps.replace(96, 12, "a-much-longe").replace(126, 14, "12/31/04 23:59");
  EXPECT_EQ(other, eps);
  EXPECT_EQ(sim_bells(), 0);
}

TEST_F(Encoders, TheOpenerFailsWithTheDosErrorAndTheEncoderCountsShortWrites) {
  struct Case {
    const char* name;
    uint16_t error;
  };
  const Case cases[] = {
      {"C:\\NO\\SUCH.TIF", dos_err_path_not_found},
      {"NUL.TIF", dos_err_access_denied},  // a device is no file to store in
      {"PRN", dos_err_access_denied},
  };
  for (const Case& c : cases) {
    const DosResult f = picture_file_create(c.name);
    EXPECT_TRUE(f.carry) << c.name;
    EXPECT_EQ(f.ax, c.error) << c.name;
  }
  // A disk that fills: the total falls short of the file's size, which is the caller's test.
  sim_drive_fault('C', SimDriveFault::disk_full, 500);
  const DosResult f = picture_file_create("FULL.TIF");
  ASSERT_FALSE(f.carry);
  EXPECT_LT(tiff_put(f.ax, tiff_bytes(lcd_image.bytes)), tiff_file_bytes);
  dos_close(f.ax);
  EXPECT_EQ(read_drive_file("FULL.TIF").size(), 500u);
}

}  // namespace
