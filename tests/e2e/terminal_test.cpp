// The toolkit in a real terminal (tmux): frames and colours on the screen, keys replayed as the
// terminal's bytes, and the terminal settings after every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_files.h"

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Polls until ready() or the deadline; never a fixed sleep.
bool wait_for(const std::function<bool()>& ready, int deadline_ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    usleep(10000);
  }
  return ready();
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    socket = dir + "/tmux-0.sock";
    std::ofstream(dir + "/tmux.conf") << "set -g remain-on-exit on\n"
                                         "set -g default-terminal tmux-256color\n"
                                         "set -g monitor-bell on\nset -g bell-action any\n";
    setenv("LANG", "C.UTF-8", 1);  // whatever locale the caller runs in
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
  }
  void TearDown() override { run(tmux() + " kill-server 2>/dev/null"); }
  std::string tmux() const { return "tmux -u -S " + socket + " -f " + dir + "/tmux.conf"; }

  // Starts the demo in a fresh pane; the script records stty -g before and after it.
  void start(const std::string& args, int cols = 100, int rows = 30, const std::string& env = "") {
    // A socket of its own for each server: one killed a moment ago may still be listening.
    socket = dir + "/tmux-" + std::to_string(++servers) + ".sock";
    // The first line: tmux loses the first line a fresh pane prints.
    // With capture, the program waits for the test to pipe the pane's output to a file first.
    std::ofstream(dir + "/run.sh") << (capture ? "while [ ! -e " + dir + "/go ]; do sleep 0.01; done\n" : "")
                                   << "echo; stty -g > " << dir << "/before\n"
                                   << env << " " << TERM_DEMO << " --log " << dir << "/keys --pid " << dir
                                   << "/pid " << args << "\n"
                                   << "rc=$?\nstty -g > " << dir << "/after\necho $rc > " << dir << "/rc\n";
    run(tmux() + " new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " 'sh " +
        dir + "/run.sh'");
    if (capture) {
      run(tmux() + " pipe-pane -t t 'cat >> " + dir + "/output'");
      std::ofstream(dir + "/go");
    }
  }
  // The bytes the program sent to the terminal (with capture).
  std::string output() const { return get_file(dir + "/output"); }
  std::string title() const { return run(tmux() + " display -p -t t '#{pane_title}'"); }
  std::string screen(bool escapes = false) const {
    return run(tmux() + " capture-pane -p " + (escapes ? "-e " : "") + "-t t");
  }
  void send_hex(const std::string& hex) { run(tmux() + " send-keys -t t -H " + hex); }
  bool up() {
    return wait_for([&] {
      return screen().find("╔") != std::string::npos && screen().find("Keys") != std::string::npos;
    });
  }
  int rc() {
    if (!wait_for([&] { return !get_file(dir + "/rc").empty(); })) return -1;
    return std::stoi(get_file(dir + "/rc"));
  }
  void expect_settings_restored() {
    const std::string before = get_file(dir + "/before");
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(get_file(dir + "/after"), before);
  }
  // Each key's bytes sent as the terminal sends them, and the key word the program logs for it.
  struct KeySent {
    const char* hex;
    const char* word;
  };
  void expect_keys(const std::vector<KeySent>& keys) {
    size_t n = logged().size();
    for (const KeySent& k : keys) {
      SCOPED_TRACE(k.hex);
      send_hex(k.hex);
      ++n;
      ASSERT_TRUE(wait_for([&] { return logged().size() >= n; })) << "no key for " << k.hex;
      EXPECT_EQ(logged()[n - 1], k.word);
    }
  }
  std::vector<std::string> logged() {
    std::vector<std::string> lines;
    std::istringstream in(get_file(dir + "/keys"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  const HostTempDir temp{"dorvas-term"};
  const std::string dir = temp.path;
  std::string socket;
  int servers = 0;
  bool capture = false;
};

TEST_F(Terminal, FramesAndColoursThenANormalEnd) {
  start("");
  ASSERT_TRUE(up()) << screen();
  const std::string text = screen();
  EXPECT_NE(text.find("╔══"), std::string::npos);
  EXPECT_NE(text.find("╗"), std::string::npos);
  EXPECT_NE(text.find("║"), std::string::npos);
  EXPECT_NE(text.find("╚══"), std::string::npos);
  const std::string top = screen(true).substr(0, screen(true).find('\n'));
  EXPECT_NE(top.find("44m"), std::string::npos) << top;  // blue background
  EXPECT_NE(top.find("93"), std::string::npos) << top;   // yellow (bright) foreground
  send_hex("18");                                        // Ctrl-X
  EXPECT_EQ(rc(), 0);
  expect_settings_restored();
  const std::string after = screen();
  EXPECT_NE(after.find("term_demo: normal end"), std::string::npos) << after;
  EXPECT_EQ(after.find("╔"), std::string::npos);  // the user's own screen is back
}

TEST_F(Terminal, KeysDecodeToPcKeyWords) {
  start("");
  ASSERT_TRUE(up());
  expect_keys({
      {"0d", "1C0D"},
      {"1b", "011B"},
      {"7f", "0E08"},
      {"1b 5b 33 7e", "5300"},
      {"1b 4f 50", "3B00"},
      {"1b 5b 5b 41", "3B00"},
      {"1b 4f 52", "3D00"},
      {"1b 5b 31 35 7e", "3F00"},
      {"1b 5b 32 31 7e", "4400"},
      {"1b 5b 41", "4800"},
      {"1b 4f 41", "4800"},
      {"1b 5b 42", "5000"},
      {"1b 5b 44", "4B00"},
      {"1b 5b 43", "4D00"},
      {"1b 5b 48", "4700"},
      {"1b 5b 31 7e", "4700"},
      {"1b 5b 46", "4F00"},
      {"1b 5b 34 7e", "4F00"},
      {"1b 5b 35 7e", "4900"},
      {"1b 5b 36 7e", "5100"},
      {"63", "2E63"},
      {"43", "2E43"},
      {"37", "0837"},
      {"09", "0F09"},
  });
  EXPECT_NE(screen().find("1C0D 011B 0E08"), std::string::npos) << screen();
  send_hex("18");
  EXPECT_EQ(rc(), 0);
  expect_settings_restored();
}

// TERM=vt100: F5 and F10 as its terminfo entry names them (ESC O t, ESC O x), and xterm's F10
// still.
TEST_F(Terminal, KeysAsTheTerminalsEntryNamesThem) {
  start("", 100, 30, "TERM=vt100");
  ASSERT_TRUE(up()) << screen();
  expect_keys({{"1b 4f 74", "3F00"}, {"1b 4f 78", "4400"}, {"1b 4f 50", "3B00"}, {"1b 5b 32 31 7e", "4400"}});
  send_hex("18");
  EXPECT_EQ(rc(), 0);
  expect_settings_restored();
}

TEST_F(Terminal, TheHardwareCursorFollowsTheBios) {
  start("");
  ASSERT_TRUE(up());
  const auto cursor = [&] {
    return run(tmux() + " display -p -t t '#{cursor_flag} #{cursor_x},#{cursor_y}'");
  };
  EXPECT_EQ(cursor().substr(0, 1), "0");  // hidden at start-up
  send_hex("15");  // Ctrl-U: "1615 " logged in the window at (20, 14), then the cursor shown
  // The text cursor after five characters in the framed window: column 20 + 1 + 5, row 14 + 1.
  EXPECT_TRUE(wait_for([&] { return cursor() == "1 26,15\n"; })) << cursor();
  send_hex("61");
  EXPECT_TRUE(wait_for([&] { return cursor() == "1 31,15\n"; })) << cursor();
  send_hex("18");
  EXPECT_EQ(rc(), 0);
}

TEST_F(Terminal, KeysArriveWhileTheCpuIsBusy) {
  start("");
  ASSERT_TRUE(up());
  send_hex("10");  // Ctrl-P: a busy loop that only pumps
  ASSERT_TRUE(wait_for([&] { return logged().size() == 1; }));
  send_hex("7a");
  ASSERT_TRUE(wait_for([&] { return logged().size() == 2; }));
  EXPECT_EQ(logged()[1], "2C7A");
  send_hex("18");
  EXPECT_EQ(rc(), 0);
}

TEST_F(Terminal, TheBellIsBel) {
  start("");
  ASSERT_TRUE(up());
  const auto bell_flag = [&] { return run(tmux() + " display -p -t t '#{window_bell_flag}'"); };
  EXPECT_EQ(bell_flag(), "0\n");
  send_hex("02");  // Ctrl-B: beep
  EXPECT_TRUE(wait_for([&] { return bell_flag() == "1\n"; }));
  send_hex("18");
  EXPECT_EQ(rc(), 0);
}

TEST_F(Terminal, SigtermRestoresTheSettings) {
  start("");
  ASSERT_TRUE(up());
  const int pid = std::stoi(get_file(dir + "/pid"));
  kill(pid, SIGTERM);
  EXPECT_EQ(rc(), 128 + SIGTERM);
  expect_settings_restored();
  EXPECT_EQ(screen().find("╔"), std::string::npos);
}

TEST_F(Terminal, SighupRestoresTheSettings) {
  start("");
  ASSERT_TRUE(up());
  kill(std::stoi(get_file(dir + "/pid")), SIGHUP);
  EXPECT_EQ(rc(), 128 + SIGHUP);
  expect_settings_restored();
}

// A program that never reaches a delivery point again cannot run its stop: at the deadline the
// terminal is given back from what was prepared and the process ends with SIGTERM's status.
TEST_F(Terminal, AStopThatCannotRunEndsAtTheDeadline) {
  start("");
  ASSERT_TRUE(up());
  send_hex("17");  // Ctrl-W
  ASSERT_TRUE(wait_for([&] { return logged().size() == 1; }));
  const auto sent = std::chrono::steady_clock::now();
  kill(std::stoi(get_file(dir + "/pid")), SIGTERM);
  EXPECT_EQ(rc(), 128 + SIGTERM);
  // Not before the deadline; rc() waits with a deadline of its own for the end.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(1500));
  expect_settings_restored();
  EXPECT_TRUE(wait_for([&] { return screen().find("╔") == std::string::npos; })) << screen();
}

TEST_F(Terminal, ACrashRestoresTheSettings) {
  start("");
  ASSERT_TRUE(up());
  send_hex("0b");  // Ctrl-K
  EXPECT_EQ(rc(), 128 + SIGSEGV);
  expect_settings_restored();
}

TEST_F(Terminal, ARefusalLeavesTheScreenAlone) {
  start("--display cga");
  EXPECT_EQ(rc(), 255);
  expect_settings_restored();
  EXPECT_NE(screen().find("This program requires an EGA, MCGA or VGA video adapter."), std::string::npos);
}

TEST_F(Terminal, ATerminalTypeWithoutADescriptionIsRefusedNotLeftBlank) {
  // Without a description nothing could be drawn and no key read: the PC has no display.
  for (const char* type : {"TERM=nosuchterm", "TERM=dumb"}) {
    SCOPED_TRACE(type);
    start("", 100, 30, type);
    EXPECT_EQ(rc(), 255);
    expect_settings_restored();
    const std::string s = screen();
    EXPECT_NE(s.find(std::string("dorvas: ") + type + ": no description of this terminal"), std::string::npos)
        << s;
    EXPECT_NE(s.find("This program requires an EGA, MCGA or VGA video adapter."), std::string::npos) << s;
    run(tmux() + " kill-server 2>/dev/null");
    std::remove((dir + "/rc").c_str());
  }
}

TEST_F(Terminal, ASmallTerminalShowsANoticeUntilItGrows) {
  start("", 70, 20);
  ASSERT_TRUE(wait_for([&] { return screen().find("at least 80 x 25") != std::string::npos; })) << screen();
  run(tmux() + " resize-window -t t -x 100 -y 30");
  ASSERT_TRUE(up()) << screen();
  EXPECT_EQ(screen().find("at least 80 x 25"), std::string::npos);
  send_hex("18");
  EXPECT_EQ(rc(), 0);
}

// 80 x 24, the common default: the program asks for 80 x 25, says what it has and needs,
// holds keys back, and q ends it through the orderly stop.
TEST_F(Terminal, ATooSmallTerminalIsAskedToGrowAndQEndsTheProgram) {
  capture = true;
  start("", 80, 24);
  ASSERT_TRUE(wait_for([&] { return screen().find("this one is 80 x 24") != std::string::npos; }))
      << screen();
  EXPECT_NE(screen().find("at least 80 x 25"), std::string::npos);
  EXPECT_NE(screen().find("press q to quit"), std::string::npos);
  // tmux copies the pane's output to the file on its own time: wait for it as the others do.
  EXPECT_TRUE(wait_for([&] { return output().find("\033[8;25;80t") != std::string::npos; })) << output();
  send_hex("61 0d 1b 5b 41");  // a, Enter, Up: none reaches the program
  send_hex("71");              // q
  EXPECT_EQ(rc(), 128 + SIGTERM);
  expect_settings_restored();
  EXPECT_EQ(logged(), std::vector<std::string>{});
  EXPECT_EQ(screen().find("this one is"), std::string::npos);  // the user's own screen is back
}

// A host notice is shown on the row below the PC's 25 when there is one, else in the title,
// escaped, and printed once after the end.
TEST_F(Terminal, HostNoticesShowBelowTheScreenOrInTheTitle) {
  const std::string shown = "--com1 /dev/ttyUSB0\\x1B[2J: Permission denied";
  start("", 80, 26);
  ASSERT_TRUE(up()) << screen();
  const std::string own_title = title();
  send_hex("0e");  // Ctrl-N
  ASSERT_TRUE(wait_for([&] { return screen().find(shown) != std::string::npos; })) << screen();
  std::vector<std::string> rows;
  std::istringstream in(screen());
  for (std::string l; std::getline(in, l);) rows.push_back(l);
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[25].substr(0, shown.size()), shown);
  EXPECT_NE(rows[24].find("╚"), std::string::npos);  // the PC's last row is untouched
  EXPECT_EQ(title(), own_title);
  // Without the row, the title.
  run(tmux() + " resize-window -t t -x 80 -y 25");
  EXPECT_TRUE(wait_for([&] { return title() == "dorvas: " + shown + "\n"; })) << title();
  EXPECT_TRUE(wait_for([&] { return screen().find(shown) == std::string::npos; })) << screen();
  EXPECT_NE(screen().find("╚"), std::string::npos);
  send_hex("18");
  EXPECT_EQ(rc(), 0);
  EXPECT_EQ(title(), own_title);  // the terminal's own title is back
  const std::string after = screen();
  const size_t at = after.find("dorvas: " + shown);
  EXPECT_NE(at, std::string::npos) << after;
  EXPECT_EQ(after.find("dorvas: " + shown, at + 1), std::string::npos);  // once
}

// The PC's underline cursor is the terminal's underline; bracketed paste is on while the screen
// is taken; both are given back at the end.
TEST_F(Terminal, CursorShapeAndPasteModeAreSetAndGivenBack) {
  capture = true;
  start("");
  ASSERT_TRUE(up()) << screen();
  send_hex("15");  // Ctrl-U: the cursor shown, in the BIOS's underline shape
  ASSERT_TRUE(wait_for([&] { return output().find("\033[3 q") != std::string::npos; })) << output();
  send_hex("18");
  EXPECT_EQ(rc(), 0);
  // The pane's pipe hands its last bytes to the file a moment after the program ends.
  wait_for([&] { return output().find("\033[?2004l") != std::string::npos; });
  const std::string out = output();
  const size_t paste_on = out.find("\033[?2004h");
  const size_t shape = out.find("\033[3 q");
  const size_t shape_back = out.find("\033[0 q");
  const size_t paste_off = out.find("\033[?2004l");
  EXPECT_NE(paste_on, std::string::npos);
  EXPECT_LT(paste_on, shape);
  EXPECT_NE(shape_back, std::string::npos);
  EXPECT_LT(shape, shape_back);
  EXPECT_NE(paste_off, std::string::npos);
  EXPECT_LT(shape, paste_off);
  EXPECT_EQ(out.find("\033[1 q"), std::string::npos);  // never a block
}

// The shown cursor takes the foreground colour of its cell as a VGA draws it (OSC 12), and the
// user's own colour comes back at the end: the one the terminal reported when asked, else its
// default (OSC 112); through the prepared bytes too, when a power signal ends the program.
TEST_F(Terminal, TheCursorTakesItsCellsColourAndTheUsersComesBack) {
  for (const bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "Ctrl-X");
    capture = true;
    start("");
    ASSERT_TRUE(up()) << screen();
    send_hex("15");  // Ctrl-U: the cursor shown
    ASSERT_TRUE(wait_for([&] { return output().find("\033]12;#") != std::string::npos; })) << output();
    if (by_signal) {
      kill(std::stoi(get_file(dir + "/pid")), SIGTERM);
      EXPECT_EQ(rc(), 128 + SIGTERM);
    } else {
      send_hex("18");
      EXPECT_EQ(rc(), 0);
    }
    expect_settings_restored();
    // The pane's pipe hands its last bytes to the file a moment after the program ends.
    wait_for([&] { return output().find("\033[?2004l") != std::string::npos; });
    const std::string out = output();
    const size_t asked = out.find("\033]12;?\007"), set = out.find("\033]12;#");
    ASSERT_NE(asked, std::string::npos);
    EXPECT_LT(asked, set);
    // The colour of the cell under the cursor, from the VGA's sixteen.
    const std::string colour = out.substr(set + 5, 7);
    EXPECT_EQ(colour, "#FFFFFF");  // the log window's white on red
    const size_t back = out.find("\033]112\007", set), told = out.find("\033]12;rgb:", set);
    EXPECT_TRUE(back != std::string::npos || told != std::string::npos)
        << "the user's colour never came back";
    run(tmux() + " kill-server 2>/dev/null");
    std::remove((dir + "/output").c_str());
    std::remove((dir + "/rc").c_str());
    std::remove((dir + "/go").c_str());
  }
}

TEST_F(Terminal, WithoutUtf8FramesUseTheLineDrawingSet) {
  start("", 100, 30, "LANG=C LC_ALL=C");
  // tmux keeps line-drawing cells as their VT100 letters (l q k x m j) with the charset mark.
  const auto frame_shown = [&] {
    const std::string s = screen();
    return s.find("lqqq") != std::string::npos || s.find("┌──") != std::string::npos;
  };
  ASSERT_TRUE(wait_for(frame_shown)) << screen();
  EXPECT_EQ(screen().find("?"), std::string::npos);  // nothing the program drew is lost
  send_hex("18");
  EXPECT_EQ(rc(), 0);
  expect_settings_restored();
}

TEST_F(Terminal, NoColorGivesTheMonochromeLook) {
  start("", 100, 30, "NO_COLOR=1");
  ASSERT_TRUE(up()) << screen();
  send_hex("1b 4f 51");  // F2: the menu, its highlight in reverse video
  ASSERT_TRUE(wait_for([&] { return screen().find("Copy Display") != std::string::npos; }));
  const std::string coloured = screen(true);
  EXPECT_EQ(coloured.find("44m"), std::string::npos);  // no blue anywhere
  EXPECT_TRUE(coloured.find("\033[7m") != std::string::npos || coloured.find(";7m") != std::string::npos)
      << coloured;
  send_hex("1b");
  send_hex("18");
  EXPECT_EQ(rc(), 0);
  expect_settings_restored();
}

}  // namespace
