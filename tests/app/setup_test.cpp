// System Setup on the sim: layout, the option keys and the highlight, live port switching with
// the old port reopened after a failure, the printer type, the data directory with its entry
// box, and the settings stored at exit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/settings_block.h"
#include "host_files.h"
#include "platform/dos.h"
#include "platform/peer_line.h"
#include "platform/sim/sim_drives.h"
#include "platform/uart8250.h"
#include "shell_fixture.h"

namespace {

using namespace kw;

constexpr int option_row = 16;  // screen row of option 0 (window row 10, the window at row 6)

// Index of the highlighted option, by its colours (blue on light grey across the whole text).
int highlighted(const Look& l) {
  int found = -1;
  for (int i = 0; i < 8; ++i)
    if (l.attr(6, option_row + i) == 0x71 && l.attr(38, option_row + i) == 0x71) found = found == -1 ? i : -2;
  return found;
}

// A data directory C:\\first\\second made on drive C and stored in the program file; its DOS form.
std::string long_data_dir(size_t first, size_t second) {
  const std::string a(first, 'A'), b(second, 'B');
  mkdir(host('C', a).c_str(), 0777);
  mkdir(host('C', a + "/" + b).c_str(), 0777);
  const std::string dir = "C:\\" + a + "\\" + b;
  uint8_t blk[cfg_block_size];
  cfg_block_compose(blk, 1, 0, dir.c_str());
  put_file(host('C', "DORVAS.EXE"), std::string(reinterpret_cast<const char*>(blk), sizeof blk));
  return dir;
}

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_boot();
    for (int com : {1, 3}) peer_line_calc(com, nullptr, CalcFault::none);  // COM2 and COM4 absent
  }
  // Utilities, System Setup, the keys, then Escape and Exit, Yes.
  int run(const std::vector<uint16_t>& keys, std::initializer_list<const char*> args = {}) {
    script = Script({u, s});
    script.then(keys).then({esc}).then(quit());
    return script.run(args);
  }
  const Look& after(size_t k) const { return script.looks[2 + k]; }  // after keys[k - 1]; 0: Setup open
  Script script{{}};
};

TEST_F(Setup, ScreenShowsTheSettingsAndTheOptions) {
  ASSERT_EQ(run({}, {"lj"}), 0);
  const Look& l = after(0);
  EXPECT_EQ(l.at(2, 1, 7), "DORVAS:");
  EXPECT_EQ(l.at(20, 1, 12), "System Setup");
  EXPECT_EQ(l.at(62, 3, 8), "ESC-Exit");
  EXPECT_EQ(l.at(12, 1, 8), std::string(8, ' '));  // the main bar is gone
  EXPECT_EQ(l.at(4, 7, 14), "Your Settings:");
  EXPECT_EQ(l.at(6, 9, 20), "Serial Port:    COM1");
  EXPECT_EQ(l.at(6, 10, 24), "Printer Type:   LASERJET");
  EXPECT_EQ(l.at(6, 12, 15), "Data Directory:");
  EXPECT_EQ(l.at(7, 13, 4), "C:\\ ");
  EXPECT_EQ(l.attr(22, 9), 0x1F);
  EXPECT_EQ(l.attr(6, 9), 0x17);
  EXPECT_EQ(l.at(6, 15, 33), "---------Setup Options-----------");
  EXPECT_EQ(l.at(6, option_row + 5, 33), "  Printer is LASERJET Compatible ");
  EXPECT_EQ(l.at(6, option_row + 7, 33), "  Exit SETUP Utility             ");
  EXPECT_EQ(highlighted(l), 0);
  // Each other option shows its hot letter inverted.
  const int hot[] = {21, 21, 21, 21, 13, 13, 24, 3};
  for (int i = 1; i < 8; ++i) {
    EXPECT_EQ(l.attr(6 + hot[i], option_row + i), 0x71) << i;
    EXPECT_EQ(l.attr(6 + hot[i] + 1, option_row + i), 0x17) << i;
  }
  EXPECT_EQ(static_cast<uint8_t>(l.rows[6][0]), 0xD8);
  EXPECT_EQ(l.attr(0, 6), 0x1E);  // the frame, yellow on blue
  // Escape: the window goes, the main bar comes back.
  const Look& out = after(1);
  EXPECT_EQ(out.rows[9], std::string(80, ' '));
  EXPECT_EQ(out.at(12, 1, 11), "F3-CopyDisp");
}

TEST_F(Setup, ArrowsWrapAndEnterActs) {
  // Space after Enter closes the port box (and is ignored by Setup).
  ASSERT_EQ(run({up, down, down, down, up, enter, space, down, down, enter, space}), 0);
  const std::vector<int> expected = {7, 0, 1, 2, 1, -1, 1, 2, 3, -1, 3};  // -1: the port box is up
  for (size_t k = 0; k < expected.size(); ++k)
    if (expected[k] >= 0) {
      EXPECT_EQ(highlighted(after(k + 1)), expected[k]) << k;
    }
  EXPECT_EQ(after(6).at(25, 16, 27), "COM PORT #2 is unavailable.");
  EXPECT_EQ(after(7).settings.port, 1);   // COM2 is absent: the old port stays
  EXPECT_EQ(after(10).settings.port, 1);  // and so is COM4
}

TEST_F(Setup, KeysPickAndActAtOnce) {
  struct Case {
    uint16_t key;
    int highlight;
    int16_t port, printer;
    const char* port_text;
    const char* printer_text;
  };
  const std::vector<Case> cases = {
      {d3, 2, 3, 0, "COM3", "EPSON   "},
      {d1, 0, 1, 0, "COM1", "EPSON   "},  // the port in use: closed and opened again
      {L, 5, 1, 1, "COM1", "LASERJET"},
      {e, 4, 1, 0, "COM1", "EPSON   "},
      {d2, 1, 1, 0, "COM1", "EPSON   "},  // absent: the old port again
      {d4, 3, 1, 0, "COM1", "EPSON   "},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(run({c.key, space}), 0) << c.key;  // Space closes a port box
    const Look& l = after(2);
    EXPECT_EQ(highlighted(l), c.highlight) << c.key;
    EXPECT_EQ(l.settings.port, c.port) << c.key;
    EXPECT_EQ(l.settings.printer_type, c.printer) << c.key;
    EXPECT_EQ(l.at(22, 9, 4), c.port_text) << c.key;
    EXPECT_EQ(l.at(22, 10, 8), c.printer_text) << c.key;
    EXPECT_EQ(l.shell.port_open, 1) << c.key;  // open on the port in the settings
    for (int com = 1; com <= 4; ++com) EXPECT_EQ(l.ier[com - 1] != 0, com == c.port) << c.key << com;
  }
}

TEST_F(Setup, PortSwitchOpensTheNewPortAndClosesTheOld) {
  ASSERT_EQ(run({d3}), 0);
  EXPECT_EQ(after(0).shell.port_open, 1);
  EXPECT_NE(after(0).ier[0], 0);
  EXPECT_EQ(after(1).settings.port, 3);
  EXPECT_EQ(after(1).ier[0], 0);  // COM1 given back as found
  EXPECT_NE(after(1).ier[2], 0);
  // At exit the port in use is closed too.
  EXPECT_EQ(uart_ier(3), 0);
  EXPECT_EQ(uart_mcr(3), 0);
}

TEST_F(Setup, FailedPortReopensTheOldOne) {
  ASSERT_EQ(run({d3, d2, space}), 0);
  const Look& l = after(3);
  EXPECT_EQ(l.settings.port, 3);
  EXPECT_EQ(l.shell.port_open, 1);
  EXPECT_EQ(l.at(22, 9, 4), "COM3");
  EXPECT_NE(l.ier[2], 0);
}

TEST_F(Setup, NoPortAtAllLeavesTheFlagClear) {
  sim_boot();  // no COM port listed
  ASSERT_EQ(run({d2, space}, {"c4"}), 0);
  EXPECT_EQ(after(0).shell.port_open, 0);
  EXPECT_EQ(after(1).shell.port_open, 0);
  EXPECT_EQ(after(1).settings.port, 4);
}

TEST_F(Setup, ExitOptionAndX) {
  for (uint16_t key : {X, enter}) {
    SetUp();
    script = Script({u, s});
    if (key == enter) script.then({up});
    script.then({key}).then(quit());
    ASSERT_EQ(script.run(), 0);
    const Look& l = script.looks.back();
    EXPECT_EQ(l.at(12, 1, 11), "F3-CopyDisp") << key;  // Setup has ended
  }
}

TEST_F(Setup, LowerCasePathIsStoredInDosForm) {
  mkdir(host('C', "Data").c_str(), 0777);
  mkdir(host('C', "Data/Sub").c_str(), 0777);
  std::vector<uint16_t> keys = {p};
  keys.push_back(del);  // the field starts with C:\ ; make it "data\sub", relative
  keys.push_back(del);
  keys.push_back(del);
  for (uint16_t w : typed("data\\sub")) keys.push_back(w);
  keys.push_back(enter);
  ASSERT_EQ(run(keys), 0);
  const Look& box = after(1);
  EXPECT_EQ(box.at(9, 15, 45), "Please enter the pathname in the space below.");
  EXPECT_EQ(box.at(9, 16, 44), "Press ENTER when completed or ESC to cancel.");
  EXPECT_EQ(box.at(7, 19, 5), "C:\\  ");
  EXPECT_EQ(box.attr(7, 19), 0x71);
  EXPECT_EQ(box.attr(69, 19), 0x71);  // all 63 cells of the field
  const Look& typed_in = after(keys.size() - 1);
  EXPECT_EQ(typed_in.at(7, 19, 9), "DATA\\SUB ");  // upper case as typed
  const Look& l = after(keys.size());
  EXPECT_STREQ(l.settings.data_dir, "C:\\DATA\\SUB");
  EXPECT_EQ(l.at(7, 13, 12), "C:\\DATA\\SUB ");
  EXPECT_EQ(l.rows[19], after(0).rows[19]);  // the box is gone, Setup as it was
}

TEST_F(Setup, PathOnAnotherDriveAndTheStartDriveBackAtExit) {
  sim_drive_add('D');
  mkdir(host('D', "Work").c_str(), 0777);
  std::string exe = host('C', "DORVAS.EXE");
  {
    uint8_t b[cfg_block_size];
    cfg_block_compose(b, 1, 0, "C:\\");
    put_file(exe, "MZ" + std::string(reinterpret_cast<const char*>(b), sizeof b));
  }
  std::vector<uint16_t> keys = {p};
  for (uint16_t w : typed("d:\\work ")) keys.push_back(w);
  keys.push_back(enter);
  ASSERT_EQ(run(keys), 0);
  const Look& l = after(keys.size());
  EXPECT_STREQ(l.settings.data_dir, "D:\\WORK");
  EXPECT_EQ(l.shell.current_drive, 'D');
  EXPECT_EQ(dos_get_drive().ax & 0xFF, 2);  // back on C at exit
  EXPECT_EQ(shell.current_drive, 'C');
  FILE* f = std::fopen(exe.c_str(), "rb");
  uint8_t tail[cfg_block_size];
  std::fseek(f, -cfg_block_size, SEEK_END);
  ASSERT_EQ(std::fread(tail, 1, sizeof tail, f), sizeof tail);
  std::fclose(f);
  EXPECT_STREQ(reinterpret_cast<const char*>(tail + cfg_path_offset), "D:\\WORK");
}

TEST_F(Setup, MissingPathRingsAndChangesNothing) {
  std::vector<uint16_t> keys = {p};
  for (uint16_t w : typed("nowhere ")) keys.push_back(w);
  keys.push_back(enter);
  keys.push_back(space);  // closes the box
  ASSERT_EQ(run(keys), 0);
  const Look& box = after(keys.size() - 1);
  EXPECT_EQ(box.at(24, 15, 24), "Pathname does not exist.");
  EXPECT_EQ(box.at(24, 17, 28), "  Press any key to continue.");
  EXPECT_EQ(box.attr(24, 15), 0x4F);
  EXPECT_EQ(sim_bells(), 1);
  const Look& l = after(keys.size());
  EXPECT_STREQ(l.settings.data_dir, "C:\\");
  EXPECT_EQ(l.rows[15], after(0).rows[15]);
}

// The entry field's editing keys, each case ending in the data directory it stores.
TEST_F(Setup, EntryFieldEditing) {
  auto keys = [](std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;  // after P
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"Escape cancels", keys({typed("xyz"), {esc}}), "C:\\"},
      {"the text ends at the first blank",
       keys({typed("dir1x"), {left}, typed(" "), {right}, typed("q"), {enter}}), "C:\\DIR1"},
      {"left and backspace move without deleting",
       keys({typed("dir1"), {left, backspace}, typed("R"), {enter}}), "C:\\DIR1"},
      {"delete pulls the rest left", keys({typed("ddir1"), {left, left, left, left, left, del, enter}}),
       "C:\\DIR1"},
      {"an empty entry goes on editing", keys({{del, del, del, enter}, typed("dir1"), {enter}}), "C:\\DIR1"},
      {"other keys are ignored", keys({typed("dir1"), {tab, up, f3, enter}}), "C:\\DIR1"},
  };
  for (const Case& c : cases) {
    SetUp();
    mkdir(host('C', "dir1").c_str(), 0777);
    std::vector<uint16_t> all = {p};
    all.insert(all.end(), c.keys.begin(), c.keys.end());
    ASSERT_EQ(run(all), 0) << c.what;
    EXPECT_STREQ(after(all.size()).settings.data_dir, c.stored) << c.what;
    EXPECT_EQ(after(all.size()).rows[19], after(0).rows[19]) << c.what;
  }
}

// A 66-character data directory accepted as shown (cut to 63) stays whole: it neither moves to
// the parent the cut names nor rings for a cut name that does not exist.
TEST_F(Setup, LongPathAcceptedUnchangedStaysWhole) {
  const struct {
    const char* what;
    size_t first, second;  // the two names' lengths: C:\first\second, 66 characters
  } cases[] = {{"cut at the backslash: the parent", 59, 3}, {"cut inside the second name", 30, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim_boot();
    peer_line_calc(1, nullptr, CalcFault::none);
    const std::string dir = long_data_dir(c.first, c.second);
    ASSERT_EQ(dir.size(), 66u);
    ASSERT_EQ(run({p, enter}), 0);
    EXPECT_EQ(after(1).field(), dir.substr(0, 63));
    EXPECT_STREQ(after(2).settings.data_dir, dir.c_str());
    EXPECT_EQ(after(2).at(7, 13, 66), dir);
    EXPECT_EQ(sim_bells(), 0);
  }
}

// A 66-character directory shows cut to 63; the cursor stays within positions 1 to 63.
TEST_F(Setup, EntryFieldEnds) {
  const std::string dir = long_data_dir(30, 32);
  ASSERT_EQ(dir.size(), 66u);
  std::vector<uint16_t> keys = {p, x, left, backspace};
  for (int i = 0; i < 63; ++i) keys.push_back(right);
  keys.push_back(typed("q")[0]);
  keys.push_back(del);
  for (int i = 0; i < 58; ++i) keys.push_back(left);
  keys.push_back(space);
  keys.push_back(esc);
  ASSERT_EQ(run(keys), 0);
  const std::string shown = dir.substr(0, 63);
  EXPECT_EQ(after(1).field(), shown);
  EXPECT_EQ(after(1).cursor_col, 7);  // position 1
  EXPECT_EQ(after(1).cursor_row, 19);
  EXPECT_EQ(after(2).field(), "X" + shown.substr(1));
  EXPECT_EQ(after(2).cursor_col, 8);
  EXPECT_EQ(after(4).cursor_col, 7);  // Backspace stops at position 1
  const size_t at_end = 4 + 63;
  EXPECT_EQ(after(at_end).cursor_col, 69);  // Right stops at position 63
  EXPECT_EQ(after(at_end + 1).field(), "X" + shown.substr(1, 61) + "Q");
  EXPECT_EQ(after(at_end + 1).cursor_col, 69);                            // typing at 63 stays there
  EXPECT_EQ(after(at_end + 2).field(), "X" + shown.substr(1, 61) + " ");  // Del at 63: the last only
  EXPECT_EQ(after(at_end + 2 + 58).cursor_col, 11);                       // position 5
  EXPECT_EQ(after(at_end + 2 + 59).field(), "X" + shown.substr(1, 3) + std::string(59, ' '));
  EXPECT_EQ(after(at_end + 2 + 59).cursor_col, 11);
  // Escape: nothing changed, the cursor hidden again.
  EXPECT_STREQ(after(keys.size()).settings.data_dir, dir.c_str());
}

}  // namespace
