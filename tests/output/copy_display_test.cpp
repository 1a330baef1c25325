// The Copy Display command on the sim: the pull-down, the checks and their boxes, the status
// list line by line, every kind of output and the failures the list reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "calc/calc.h"
#include "fixtures.h"
#include "link/serial.h"
#include "output/copy_display.h"
#include "output_fixture.h"
#include "platform/peer_line.h"
#include "platform/sim/sim_drives.h"
#include "platform/sim/sim_printer.h"
#include "platform/sim/sim_screen.h"
#include "platform/uart8250.h"
#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "ui/kbd.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace {

// Runs the Copy Display command from scripted keys and checks what it leaves behind: the status
// list, the screen, the files, the printer's bytes and the number of requests the calculator
// received. A test boots, queues its keys at virtual times, and only then calls copy_display(),
// which consumes them until a key ends the command. The whole script is laid out before the call,
// so its gaps must leave room for the exchange, the name box and the pause after each capture.
// Settings and faults that differ from the boot state are set between the boot and the call.
constexpr uint16_t enter = key_enter, esc = key_escape, f1 = key_f1;
// One capture and its pause: the exchange takes under half a second, the pause two seconds.
constexpr uint64_t capture_ns = 3 * sim_s;

// Kept outside copy_boot so that the bytes handed to copy_display_boot outlive that function.
LcdImage picture;

// Booted with the calculator on COM1 (the lopsided picture), the port open, and the date the
// expected EPS was made with.
void copy_boot(CalcFault fault = CalcFault::none) {
  picture = lopsided_picture<LcdImage>();
  copy_display_boot(picture.bytes, fault);
}

// Client row r of the status list, columns 0 to 37, read from its buffer.
std::string list_line(int r) {
  // Reading the window's own buffer works even after the command has taken the list off the
  // screen.
  const Window* w = shell_windows.status_list;
  std::string s;
  // Rows are a full window width apart, frame included, while only client_cols cells are read. The
  // low byte of a cell is the character, the high byte its colours.
  for (int c = 0; c < w->client_cols; ++c) s += static_cast<char>(w->client_origin[r * w->width + c] & 0xFF);
  return s;
}

// Builds the text expected in a list row: name at column 4, type at 13, status at 21. The format
// gives 37 characters, and the resize adds the blank that fills the 38 columns.
std::string line(const char* name, const char* type, const char* status) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "    %-8s %-5s   %-16s", name, type, status);
  std::string s(buf);
  s.resize(38, ' ');
  return s;
}

// Counts what reached the calculator on COM1, so a test can tell a refused or ignored key from a
// copy that was started.
int requests() { return peer_line_calc_state(1)->requests; }

// One capture to a file: C, then the name (Escape when null) once the box is up.
uint64_t capture_to_file(uint64_t t, const char* name) {
  // One second is enough for the exchange, which takes under half a second, so the name is typed
  // into an open box. The time returned lies beyond the pause, where the next C is accepted.
  t = keys_from(t, {'c'}) + 1000 * sim_ms;
  t = name ? keys_from(type_text(t, name), {enter}) : keys_from(t, {esc});
  return t + capture_ns;
}

// The two print sizes ask for no name and keep COPYDISP in the list; the two file kinds show the
// name typed, in capitals.
TEST(CopyDisplay, EachOutputKindGivesDoneOnItsLine) {
  struct Case {
    uint16_t hot;
    const char* type;
    const char* name;
  };
  const Case cases[] = {
      {'s', "SMALL", "COPYDISP"}, {'L', "LARGE", "COPYDISP"}, {'t', "TIFF", "PIC"}, {'e', "EPS", "PIC"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    copy_boot();
    uint64_t t = keys({c.hot, 'c'});
    // Only the file kinds bring up a name box. Typing for a print would put stray keys into the
    // script.
    if (std::strcmp(c.name, "PIC") == 0) t = keys_from(type_text(t + 1000 * sim_ms, "pic"), {enter});
    keys_from(t + capture_ns, {esc});
    EXPECT_EQ(copy_display(), 0);
    EXPECT_EQ(list_line(0), line(c.name, c.type, "Done"));
    EXPECT_EQ(requests(), 1);
  }
  // Stored twice: the file is the expected one.
  copy_boot();
  uint64_t t = keys({'t'});
  t = capture_to_file(t, "pic");
  t = capture_to_file(t, "lopsided");
  keys_from(t, {esc});
  EXPECT_EQ(copy_display(), 0);
  // The second capture has its own row, under the one for PIC.
  EXPECT_EQ(list_line(1), line("LOPSIDED", "TIFF", "Done"));
  EXPECT_EQ(read_drive_file("LOPSIDED.TIF"), fixture("lopsided.tif"));
}

TEST(CopyDisplay, PrintsTheExpectedStreams) {
  struct Case {
    uint16_t hot;
    int16_t printer_type;
    const char* expected;
  };
  const Case cases[] = {{'s', 1, "lopsided_laserjet_small.prn"}, {'l', 0, "lopsided_epson_large.prn"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    copy_boot();
    settings.printer_type = c.printer_type;
    const uint64_t t = keys({c.hot, 'c'});
    keys_from(t + 2 * capture_ns, {esc});
    EXPECT_EQ(copy_display(), 0);
    // The length is passed explicitly because a printer stream may contain zero bytes, which would
    // end a C string early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sim_printer_bytes()), sim_printer_count()),
              fixture(c.expected));
  }
}

TEST(CopyDisplay, ShowsBarAndListAndPutsTheMainBarBack) {
  copy_boot();
  ScreenShot during;
  const uint64_t t = keys({'e'});
  // The shot is queued ahead of the Escape of the same moment, to catch the bar and the list
  // before they go.
  screen_shot_at(t + 100 * sim_ms, &during);
  keys_from(t + 100 * sim_ms, {esc});
  EXPECT_EQ(copy_display(), 0);
  ASSERT_TRUE(during.taken);
  EXPECT_EQ(during.rows[1].substr(2, 7), "DORVAS:");
  EXPECT_EQ(during.rows[1].substr(20, 24), "Copy Display to EPS file");
  EXPECT_EQ(during.rows[3].substr(2, 15), "F1-Copy Display");
  EXPECT_EQ(during.cells[3][5] >> 8, 0x71);  // the C of Copy reversed
  EXPECT_EQ(during.rows[3].substr(62, 8), "ESC-Exit");
  EXPECT_EQ(during.rows[6].substr(25, 23), "Name     Type    Status");
  EXPECT_EQ(during.cells[6][25] >> 8, 0x1F);  // white on blue, on the frame line
  // The list's frame starts at column 20, row 6, so its first client row is screen row 7 from
  // column 21, still blank before a capture.
  EXPECT_EQ(during.rows[7].substr(21, 38), std::string(38, ' '));
  EXPECT_EQ(screen_row(1).substr(12, 11), "F3-CopyDisp");
  EXPECT_EQ(shell_windows.status_list->level, 0);
}

// After S has chosen the small print, F3, Enter, x and the space bar do nothing. Small c, F1 and
// capital C make the three requests, and the blank fourth row shows that no other key added an
// entry.
TEST(CopyDisplay, OnlyCAndF1Copy) {
  copy_boot();
  const uint64_t t = keys({'s', key_f3, enter, 'x', ' ', 'c'});
  keys_from(t + capture_ns, {f1});
  keys_from(t + 2 * capture_ns, {'C'});
  keys_from(t + 3 * capture_ns, {esc});
  EXPECT_EQ(copy_display(), 0);
  EXPECT_EQ(requests(), 3);
  EXPECT_EQ(list_line(2), line("COPYDISP", "SMALL", "Done"));
  EXPECT_EQ(list_line(3), std::string(38, ' '));
}

// Keys pressed in the pause are dropped, not kept for later: had they been queued, the C and the
// F1 would have raised the count above 1.
TEST(CopyDisplay, KeysDuringThePauseDoNotStartAnotherCopy) {
  copy_boot();
  const uint64_t t = keys({'s', 'c'});
  keys_from(t + 1000 * sim_ms, {'c', f1});  // inside the two-second pause
  keys_from(t + capture_ns, {esc});
  EXPECT_EQ(copy_display(), 0);
  EXPECT_EQ(requests(), 1);
}

// The list holds 17 rows. One stored capture and 16 skipped ones fill it exactly, rows 0 to 16;
// the next moves everything up by one, so FIRST leaves the list while its file stays on the drive.
TEST(CopyDisplay, TheEighteenthCaptureScrollsTheList) {
  copy_boot();
  uint64_t t = keys({'t'});
  t = capture_to_file(t, "first");
  // A null name cancels the name box, which fills a row without writing a file.
  for (int i = 2; i <= 17; ++i) t = capture_to_file(t, nullptr);
  ScreenShot before;
  screen_shot_at(t, &before);
  t = capture_to_file(t, "last");
  keys_from(t, {esc});
  EXPECT_EQ(copy_display(), 0);
  ASSERT_TRUE(before.taken);
  EXPECT_EQ(before.rows[7].substr(21, 38), line("FIRST", "TIFF", "Done"));
  EXPECT_EQ(before.rows[7 + 16].substr(21, 38), line("COPYDISP", "TIFF", "Skipped"));
  for (int r = 0; r < 16; ++r) EXPECT_EQ(list_line(r), line("COPYDISP", "TIFF", "Skipped")) << r;
  EXPECT_EQ(list_line(16), line("LAST", "TIFF", "Done"));
  EXPECT_TRUE(drive_file_exists("FIRST.TIF"));
  EXPECT_TRUE(drive_file_exists("LAST.TIF"));
}

// The first Escape is taken by the running capture and does not close the list. The second C comes
// at 30 seconds and has a further 60 before the closing Escape, enough for the slow reply; its
// Done shows that an abort leaves the line usable.
TEST(CopyDisplay, EscDuringACaptureAbortsOnlyThatCapture) {
  copy_boot(CalcFault::slow);
  const uint64_t t = keys({'l', 'c'});
  keys_from(t + 1000 * sim_ms, {esc});  // inside the slow reply
  keys_from(t + 10 * capture_ns, {'c'});
  keys_from(t + 30 * capture_ns, {esc});
  EXPECT_EQ(copy_display(), 0);
  EXPECT_EQ(list_line(0), line("COPYDISP", "LARGE", "User abort"));
  EXPECT_EQ(list_line(1), line("COPYDISP", "LARGE", "Done"));
}

// TIFF is chosen because a successful capture would ask for a name. Here the capture fails first,
// so the row keeps COPYDISP and the single Escape goes to the list instead of a box.
TEST(CopyDisplay, CaptureFailuresShowTheirStatusAndNoOutput) {
  struct Case {
    CalcFault fault;
    const char* status;
  };
  const Case cases[] = {
      {CalcFault::refuse, "Transmit Err #6"},        {CalcFault::checksum, "Transmit Err #6"},
      {CalcFault::ack_first, "Transmit Err #5"},     {CalcFault::header_first, "Transmit Err #5"},
      {CalcFault::header_second, "Transmit Err #3"}, {CalcFault::silence, "Receive error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    copy_boot(c.fault);
    const uint64_t t = keys({'t', 'c'});
    keys_from(t + 2 * capture_ns, {esc});  // no name box comes up
    EXPECT_EQ(copy_display(), 0);
    EXPECT_EQ(list_line(0), line("COPYDISP", "TIFF", c.status));
    EXPECT_EQ(sim_keys_left(), 0);
  }
}

// PRN is made of letters, so the name box accepts it. It names a DOS device even with an
// extension, and the failure only shows when the file is opened.
TEST(CopyDisplay, FileNameEscapeSkipsAndDeviceNameCannotOpen) {
  copy_boot();
  uint64_t t = keys({'e', 'c'});
  t = keys_from(t + 1000 * sim_ms, {esc});
  t = keys_from(t + capture_ns, {'c'});
  t = keys_from(type_text(t + 1000 * sim_ms, "prn"), {enter});
  keys_from(t + capture_ns, {esc});
  EXPECT_EQ(copy_display(), 0);
  EXPECT_EQ(list_line(0), line("COPYDISP", "EPS", "Skipped"));
  EXPECT_EQ(list_line(1), line("PRN", "EPS", "Cannot open file"));
  EXPECT_FALSE(drive_file_exists("PRN.EPS"));
}

TEST(CopyDisplay, PrinterNotReadyBox) {
  // Any key tries again; ESC gives "Printer error".
  copy_boot();
  // This fault lasts through the whole test: the space bar tries again, finds the printer still
  // off and brings the box back, hence two bells before Escape gives up.
  sim_printer_fault(0, SimPrinterFault::not_selected, 0);
  ScreenShot box;
  uint64_t t = keys({'s', 'c'});
  screen_shot_at(t + 600 * sim_ms, &box);
  t = keys_from(t + 700 * sim_ms, {' '});
  t = keys_from(t + 100 * sim_ms, {esc});
  keys_from(t + capture_ns, {esc});
  EXPECT_EQ(copy_display(), 0);
  EXPECT_EQ(list_line(0), line("COPYDISP", "SMALL", "Printer error"));
  EXPECT_EQ(sim_printer_count(), 0u);
  EXPECT_EQ(sim_bells(), 2);
  ASSERT_TRUE(box.taken);
  EXPECT_EQ(box.rows[15].substr(22, 21), "Printer is not ready.");
  EXPECT_EQ(box.rows[17].substr(22, 28), "  Press ESC to cancel or any");
  EXPECT_EQ(box.rows[18].substr(22, 32), "  other key when the printer is ");
  EXPECT_EQ(box.rows[19].substr(22, 8), "  ready.");
  EXPECT_EQ(box.cells[15][22] >> 8, 0x4F);
}

TEST(CopyDisplay, PrinterMadeReadyThenAKeyPrints) {
  copy_boot();
  // Not selected for half a second from the first look: the box, the user fixes it, a key.
  sim_printer_fault(0, SimPrinterFault::not_selected, 500 * sim_ms);
  const uint64_t t = keys({'s', 'c'});
  // By now the half second of the fault is over, so this one key is enough and the bell has rung
  // only once.
  keys_from(t + 1500 * sim_ms, {'x'});
  keys_from(t + 2 * capture_ns, {esc});
  EXPECT_EQ(copy_display(), 0);
  EXPECT_EQ(list_line(0), line("COPYDISP", "SMALL", "Done"));
  EXPECT_EQ(sim_bells(), 1);
  EXPECT_GT(sim_printer_count(), 0u);
}

// Chooses the small print; a box comes up, and a key takes it away. The screen with the box.
ScreenShot message_box_of_small_print() {
  ScreenShot box;
  const uint64_t t = keys({'s'});
  screen_shot_at(t + 50 * sim_ms, &box);
  keys_from(t + 50 * sim_ms, {'x'});
  // No Escape is in the script: once the key has removed the box, the command must return by
  // itself, without waiting at the list.
  EXPECT_EQ(copy_display(), 0);
  return box;
}

TEST(CopyDisplay, PortBoxShowsThePortNumber) {
  copy_boot();
  // Done after the boot, which leaves the port open.
  shell.port_open = 0;
  settings.port = 3;
  const ScreenShot box = message_box_of_small_print();
  ASSERT_TRUE(box.taken);
  // At client (4, 1): buffer (5, 2).
  EXPECT_EQ(box.rows[16].substr(25, 27), "COM PORT #3 is unavailable.");
  EXPECT_EQ(box.rows[18].substr(27, 26), "Press any key to continue.");
  // The port is checked before anything is drawn, so the bar of the command must not be there.
  EXPECT_NE(box.rows[1].substr(20, 15), "Copy Display to");  // no bar drawn
  EXPECT_EQ(requests(), 0);
  EXPECT_EQ(sim_bells(), 1);
}

TEST(CopyDisplay, CableBoxWhenDataSetReadyIsOff) {
  copy_boot();
  // Turns off every modem line of COM1, Data Set Ready among them, while the port itself stays
  // open.
  peer_line_modem(1, 0);
  const ScreenShot box = message_box_of_small_print();
  ASSERT_TRUE(box.taken);
  EXPECT_EQ(box.rows[15].substr(22, 31), "Interface cable is not properly");
  EXPECT_EQ(box.rows[16].substr(22, 10), "connected.");
  EXPECT_EQ(box.rows[18].substr(22, 28), "  Press any key to continue.");
  EXPECT_EQ(requests(), 0);
  EXPECT_EQ(shell_windows.error_box->level, 0);
}

// Left and Right are handed back to the caller as the result, while Escape gives 0. The three
// calls share one boot, so the row reached with Down in the first is still highlighted after the
// last.
TEST(CopyDisplay, ArrowsLeaveThePullDownWithoutAnyCheck) {
  copy_boot();
  // With the port closed, any check would put up a box and ring the bell; the zero bells below
  // prove that none ran.
  shell.port_open = 0;
  keys({key_down, key_left});
  EXPECT_EQ(copy_display(), key_left);
  keys({key_right});
  EXPECT_EQ(copy_display(), key_right);
  keys({esc});
  EXPECT_EQ(copy_display(), 0);
  EXPECT_EQ(sim_bells(), 0);                          // no port box
  EXPECT_EQ(shell_windows.copy_menu->cursor_row, 1);  // the highlight stays for next time
}

TEST(StatusText, EveryCodeHasItsFixedText) {
  EXPECT_STREQ(status_text_of(-10), "Printer error  ");
  EXPECT_STREQ(status_text_of(-4), "Cannot open file");
  EXPECT_STREQ(status_text_of(0), "Done           ");
  EXPECT_STREQ(status_text_of(15), "Skipped        ");
  EXPECT_STREQ(status_text_of(16), "");
  EXPECT_STREQ(status_text_of(-11), "");
  // Codes from -10 to 15 have a text and the ones just outside give an empty string. The texts are
  // padded to 15 characters, except that of -4, which fills the 16 columns of the status field.
  for (int k = -10; k <= 15; ++k) {
    const size_t n = std::strlen(status_text_of(static_cast<StatusCode>(k)));
    EXPECT_EQ(n, k == -4 ? 16u : 15u) << k;
  }
}

}  // namespace
