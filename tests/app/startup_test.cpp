// Start-up and shutdown on the sim: the adapter refusal, the failure path when memory runs out
// (at every request start-up makes), the stop steps, Ctrl-C, SIGINT and SIGHUP.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/settings_block.h"
#include "bus_recorder.h"
#include "host_files.h"
#include "link/serial.h"
#include "platform/bios_video.h"
#include "platform/peer_line.h"
#include "platform/pit8253.h"
#include "platform/sim/sim_drives.h"
#include "platform/sim/sim_printer.h"
#include "shell/shell_windows.h"
#include "shell_fixture.h"

namespace {

using namespace kw;

const std::string refusal = "This program requires an EGA, MCGA or VGA video adapter.\n";
const std::string out_of_memory = "Not enough available memory to run program.\n\n";

std::string program_path() { return std::string(sim_drive_dir('C')) + "/DORVAS.EXE"; }

void program_file(int port, int printer, const char* path) {
  uint8_t b[cfg_block_size];
  cfg_block_compose(b, static_cast<int16_t>(port), static_cast<int16_t>(printer), path);
  put_file(program_path(), "MZ" + std::string(reinterpret_cast<const char*>(b), sizeof b));
}

std::string stored_block() {
  const std::string s = get_file(program_path());
  return s.size() < cfg_block_size ? "" : s.substr(s.size() - cfg_block_size);
}

std::string block(int port, int printer, const char* path) {
  uint8_t b[cfg_block_size];
  cfg_block_compose(b, static_cast<int16_t>(port), static_cast<int16_t>(printer), path);
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// The vectors the program hooks, and the video memory, as the machine has them.
struct MachineState {
  pc_handler vectors[4];
  std::vector<uint16_t> cells;
};

MachineState machine_state() {
  MachineState m{};
  const uint8_t hooked[] = {0x09, 0x1B, 0x1C, 0x23};
  for (int i = 0; i < 4; ++i) m.vectors[i] = pc_getvect(hooked[i]);
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) m.cells.push_back(sim_screen_cell(col, row));
  return m;
}

bool same_vectors(const MachineState& a, const MachineState& b) {
  for (int i = 0; i < 4; ++i)
    if (a.vectors[i] != b.vectors[i]) return false;
  return true;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { sim_boot(); }
};

TEST_F(Startup, AdaptersBelowEgaAreRefusedAndTheScreenLeftAlone) {
  struct Case {
    const char* adapter;
    bool refused;
    uint8_t base_attr;  // light grey on blue as the display shows it
  };
  for (const Case& c :
       {Case{"cga", true, 0}, Case{"mda", true, 0}, Case{"ega", false, 0x17}, Case{"ega-mono", false, 0x07},
        Case{"mcga", false, 0x17}, Case{"vga", false, 0x17}, Case{"vga-mono", false, 0x07}}) {
    sim_boot();
    ASSERT_TRUE(sim_display(c.adapter)) << c.adapter;
    program_file(1, 0, "C:\\");
    // Something on the screen that must survive a refusal.
    for (int col = 0; col < 80; ++col) pc_pokew(0xB800, static_cast<uint16_t>(2 * (3 * 80 + col)), 0x1E41);
    for (int col = 0; col < 80; ++col) pc_pokew(0xB000, static_cast<uint16_t>(2 * (3 * 80 + col)), 0x0F41);
    const MachineState before = machine_state();
    Script s(quit());
    const int code = s.run({"c2"});
    if (c.refused) {
      EXPECT_EQ(code, 255) << c.adapter;
      EXPECT_EQ(std::string(sim_console()), refusal) << c.adapter;
      const MachineState after = machine_state();
      EXPECT_EQ(after.cells, before.cells) << c.adapter;
      EXPECT_TRUE(same_vectors(after, before)) << c.adapter;
      EXPECT_EQ(pit_mode(), 3) << c.adapter;
      EXPECT_EQ(stored_block(), block(1, 0, "C:\\")) << c.adapter;  // no cfg_save either
    } else {
      EXPECT_EQ(code, 0) << c.adapter;
      ASSERT_FALSE(s.looks.empty()) << c.adapter;
      EXPECT_EQ(s.looks[0].at(2, 1, 7), "DORVAS:") << c.adapter;
      EXPECT_EQ(s.looks[0].attr(40, 10), c.base_attr) << c.adapter;
      EXPECT_EQ(stored_block(), block(2, 0, "C:\\")) << c.adapter;
    }
  }
}

TEST_F(Startup, StopStepsGiveEverythingBack) {
  peer_line_calc(1, nullptr, CalcFault::none);
  const MachineState before = machine_state();
  Script s(quit());
  ASSERT_EQ(s.run(), 0);
  // While the program ran: its own font, the timer in rate mode, COM1 open.
  int height = 0;
  const Look& l = s.looks[0];
  EXPECT_EQ(l.shell.port_open, 1);
  EXPECT_NE(l.ier[0], 0);
  // Afterwards: every hooked vector, the timer's mode, the UART, the mode with the ROM font.
  EXPECT_TRUE(same_vectors(machine_state(), before));
  EXPECT_EQ(pit_mode(), 3);
  EXPECT_EQ(uart_ier(1), 0);
  EXPECT_EQ(uart_mcr(1), 0);
  EXPECT_EQ(bios_video_font(&height), nullptr);
  EXPECT_EQ(pc_peekb(pc_bda_seg, 0x49), 3);
}

// The whole run's port writes and vector changes on the hooked vectors, COM1, the interrupt
// mask and the timer: the hooks go in before the port opens, and the stop steps undo both in
// their fixed order.
TEST_F(Startup, StartAndStopStepsKeepTheirOrder) {
  peer_line_calc(1, nullptr, CalcFault::none);
  BusRecorder::forget_names();
  BusRecorder::name(pc_getvect(0x09), "bios09");
  BusRecorder::name(pc_getvect(0x0C), "bios0C");
  BusRecorder::name(pc_getvect(0x1C), "bios1C");  // the BIOS's IRET, on 1Bh as well
  BusRecorder::name(pc_getvect(0x23), "dos23");
  BusRecorder::name(com_isr, "com_isr");
  BusRecorder::start();
  Script s(quit());
  ASSERT_EQ(s.run(), 0);
  BusRecorder::stop();
  std::vector<std::string> got;
  for (const std::string& l : BusRecorder::lines({0x3F8, 0x3F9, 0x3FB, 0x3FC, 0x21, 0x43})) {
    // Keep the hooked vectors' changes; name the program's own handlers by where they went.
    if (l.rfind("vec ", 0) == 0 && l.find(" ?") != std::string::npos) {
      got.push_back(l.substr(0, 8) + "hook" + l.substr(9));
    } else if (l.rfind("vec 24h", 0) != 0) {
      got.push_back(l);
    }
  }
  const std::vector<std::string> expected = {
      "vec 23h hook",    "vec 1Bh hook",       "vec 1Ch hook",    "vec 09h hook cli",  // break, tick, kbd
      "out 43h 34h cli",                                                               // rate mode
      "out 3FBh 00h",    "out 3FCh 0Bh",       "out 3F9h 05h",    "out 3FBh 80h",     "out 3F9h 00h",
      "out 3F8h 0Ch",    "out 3FBh 03h",       "vec 0Ch com_isr", "out 21h A8h",  // com_open
      "out 3FCh 00h",    "out 3FBh 80h",       "out 3F9h 00h",    "out 3F8h 00h",     "out 3FBh 00h",
      "vec 0Ch bios0C",  "out 3F9h 00h",       "out 3FBh 00h",    "out 21h B8h",  // com_close
      "vec 1Ch bios1C",  "vec 09h bios09 cli",                                    // tick, kbd
      "out 43h 36h cli",                                                          // square mode
      "vec 1Bh bios1C",  "vec 23h dos23",                                         // break
  };
  EXPECT_EQ(got, expected);
}

TEST_F(Startup, PortTheBiosDoesNotListIsQuietAtStart) {
  Script s(quit());
  ASSERT_EQ(s.run({"c3"}), 0);
  EXPECT_EQ(s.looks[0].shell.port_open, 0);
  EXPECT_EQ(s.looks[0].settings.port, 3);
  EXPECT_EQ(std::string(sim_console()), std::string(name_and_notice) + "\n");
}

// Every request start-up makes from the far heap fails once in turn: each time the failure
// path runs in full (screen, hooks and timer given back, the switch's setting saved).
TEST_F(Startup, OutOfMemoryAtEachRequest) {
  int failures = 0;
  bool fifth_window = false;
  for (int n = 1; n <= 200; ++n) {
    sim_boot();
    program_file(1, 0, "C:\\");
    const MachineState before = machine_state();
    pc_heap_fail_at(n);
    quit_keys();
    const char* argv[] = {"DORVAS", "c2", nullptr};
    const int code = sim_run(dorvas_main, 2, argv);
    if (code == 0) break;  // past the last request
    ++failures;
    EXPECT_EQ(code, 255) << n;
    EXPECT_EQ(std::string(sim_console()), out_of_memory + name_and_notice + "\n") << n;
    EXPECT_EQ(stored_block(), block(2, 0, "C:\\")) << n;
    EXPECT_TRUE(same_vectors(machine_state(), before)) << n;
    EXPECT_EQ(pit_mode(), 3) << n;
    int height = 0;
    EXPECT_EQ(bios_video_font(&height), nullptr) << n;
    char row[81];
    sim_screen_line(1, row);
    EXPECT_EQ(std::string(row), std::string(80, ' ')) << n;  // the mode set again: a clear screen
    // The windows were made in order up to the failure, none after it.
    Window* const made[] = {shell_windows.setup,     shell_windows.status_list, shell_windows.path_entry,
                            shell_windows.error_box, shell_windows.message,     shell_windows.file_exists};
    bool missing = false;
    for (Window* w : made) {
      if (!w)
        missing = true;
      else
        EXPECT_FALSE(missing) << n;
    }
    if (shell_windows.error_box && !shell_windows.message) fifth_window = true;
  }
  EXPECT_GE(failures, 10);  // three pull-downs, six windows, the backdrop: one request each at least
  EXPECT_TRUE(fifth_window);
}

TEST_F(Startup, BreakKeysAndSigintDoNothingAnywhere) {
  auto sigint = [] { pc_raise_signal(SIGINT); };
  auto ctrl_break = [] { sim_event_at(pc_now_ns() + 10 * sim_ms, {KeyEventKind::ctrl_break, 0}); };
  // At the bar, in the Utilities pull-down, in Setup, in the path entry box, in the About box.
  Script script({esc, u, s, p, esc, esc, f5, down, enter, ctrl_c});
  script.then(quit());
  for (size_t k = 0; k < 9; ++k) script.at_key(k, sigint).at_key(k, ctrl_break);
  ASSERT_EQ(script.run(), 0);
  EXPECT_EQ(script.looks[3].at(20, 1, 12), "System Setup");
  EXPECT_EQ(script.looks[4].at(9, 15, 45), "Please enter the pathname in the space below.");
  EXPECT_EQ(script.looks[9].at(27, 15, 10), "DORVAS 1.0");
  EXPECT_EQ(script.looks[10].at(44, 1, 7), "F5-Util");  // Ctrl-C closed the box like any key
  EXPECT_EQ(std::string(sim_console()), std::string(name_and_notice) + "\n");
}

// In Copy Display: the pull-down, the status list, and a capture and print under way.
TEST_F(Startup, SigintDoesNothingInCopyDisplayEither) {
  peer_line_calc(1, nullptr, CalcFault::none);
  static int timer = -1;
  timer = pc_timer_new([](void*) { pc_raise_signal(SIGINT); }, nullptr);
  auto sigint = [] { pc_raise_signal(SIGINT); };
  const uint16_t q = 0x1071;  // swallowed while the print goes on, ignored after it
  Script script({c, s, f1, q, esc});
  script.then(quit());
  script.at_key(0, sigint).at_key(1, sigint);
  // 100 ms after F1: the calculator's reply is still on the line.
  script.at_key(1, [] { pc_timer_arm(timer, pc_now_ns() + 600 * sim_ms); });
  script.at_key(2, sigint);
  ASSERT_EQ(script.run(), 0);
  EXPECT_EQ(script.looks[1].at(13, 1, 11), "CopyDisplay");
  EXPECT_NE(script.looks[4].rows[7].find("COPYDISP SMALL   Done"), std::string::npos)
      << script.looks[4].rows[7];
  EXPECT_GT(sim_printer_count(), 0u);
  EXPECT_EQ(script.looks[5].at(44, 1, 7), "F5-Util");
  EXPECT_EQ(std::string(sim_console()), std::string(name_and_notice) + "\n");
}

TEST_F(Startup, SighupAfterAChangeInSetupStoresIt) {
  peer_line_calc(1, nullptr, CalcFault::none);
  peer_line_calc(3, nullptr, CalcFault::none);
  program_file(1, 0, "C:\\");
  const MachineState before = machine_state();
  // The signal comes while Setup waits for its next key (the Space after it is still to come).
  Script script({u, s, L, d3, space});
  script.at_key(3, [] { pc_raise_signal(SIGHUP); });
  EXPECT_EQ(script.run(), 128 + SIGHUP);
  EXPECT_EQ(stored_block(), block(3, 1, "C:\\"));
  EXPECT_EQ(std::string(sim_console()), "");  // a power-off prints nothing
  EXPECT_TRUE(same_vectors(machine_state(), before));
  EXPECT_EQ(pit_mode(), 3);
  EXPECT_EQ(uart_ier(3), 0);
}

}  // namespace
