// The built dorvas in a real terminal (tmux), and every way out: each signal that ends it,
// with the terminal settings (stty -g) compared before and after and the settings block read
// back; a SIGTERM while a write waits on a terminal that takes no output; FIFOs and sockets
// met at start; and Escape then X typed at once, which reaches Exit. And each program of ours
// killed with SIGSEGV in the middle of its work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/settings_block.h"
#include "e2e/tmux_session.h"
#include "fixtures.h"
#include "host_files.h"
#include "rz31sim_spawn.h"

namespace {

// Milliseconds since the shell in the pane noted the wall clock in a file, just before it
// started the program: the time a start took, without tmux's own start-up.
long ms_since_stamp(const std::string& stamp_file) {
  const long long stamp_ns = std::atoll(get_file(stamp_file).c_str());
  const long long now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  return stamp_ns > 0 ? static_cast<long>((now_ns - stamp_ns) / 1000000) : -1;
}

// The printer type byte of the program file's settings block.
int printer_type(const std::string& program_file) {
  const std::string f = get_file(program_file);
  return f.size() < cfg_block_size ? -1
                                   : static_cast<uint8_t>(f[f.size() - cfg_block_size + cfg_printer_offset]);
}

class WaysOut : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.empty());
    work = root + "/work";
    mkdir(work.c_str(), 0777);
    mkdir((root + "/.tmux").c_str(), 0700);
    program_file = root + "/DORVAS.EXE";
  }
  void TearDown() override {
    term.reset();
    rz31sim_stop(&calc);
  }

  // A fresh program file with the delivered block (printer type EPSON).
  void fresh_program_file() {
    put_file(program_file, get_file(DORVAS_BIN));
    chmod(program_file.c_str(), 0755);
  }

  // A program line (quoted for sh) in the work directory, between two stty -g (before, after)
  // and with core dumps off; its exit status is the pane's.
  void start_line(const std::string& program_line) {
    std::remove((root + "/before").c_str());
    std::remove((root + "/after").c_str());
    std::remove((root + "/started").c_str());
    term = std::make_unique<TmuxSession>(root + "/.tmux");
    const std::string line = "{ ulimit -c 0; stty -g >" + TmuxSession::quote(root + "/before") +
                             "; date +%s%N >" + TmuxSession::quote(root + "/started") + "; " + program_line +
                             "; rc=$?; stty -g >" + TmuxSession::quote(root + "/after") + "; (exit $rc); }";
    ASSERT_TRUE(term->start(line, work));
  }
  // dorvas with args.
  void start(const std::string& args) { start_line(TmuxSession::quote(DORVAS_BIN) + " " + args); }
  void start_menu(const std::string& args) {
    start(args);
    ASSERT_TRUE(term->wait_for("F10-Exit")) << term->screen();
  }
  void expect_terminal_restored() {
    EXPECT_TRUE(TmuxSession::poll(2000, [&] { return !get_file(root + "/after").empty(); }));
    const std::string before = get_file(root + "/before");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(get_file(root + "/after"), before);
  }
  // The user's own screen is back, as tmux sees the pane: out of the alternate screen, the
  // cursor shown.
  void expect_screen_given_back() {
    EXPECT_EQ(term->pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(term->pane_format("#{cursor_flag}"), "1");
  }
  // Utilities, System Setup, LASERJET: a setting that only the stop at the end saves.
  void change_printer_in_setup() {
    for (int i = 0; i < 20 && !term->wait_for("System Setup", 500); ++i) term->keys("u", true);
    term->keys("s", true);
    ASSERT_TRUE(term->wait_for("Your Settings:")) << term->screen();
    term->keys("l", true);
    ASSERT_TRUE(term->wait_for("Printer Type:   LASERJET")) << term->screen();
  }
  void leave_through_exit() {
    for (int i = 0; i < 20 && !term->wait_for(" Yes ", 500); ++i) term->keys("x", true);
    term->keys("y", true);
    EXPECT_EQ(term->wait_exit(), 0) << term->err();
  }

  const HostTempDir temp{"dorvas-out"};
  const std::string root = temp.path;
  std::string work, program_file;
  std::unique_ptr<TmuxSession> term;
  Rz31simChild calc;
};

// The power switch and every signal taken like it: the Setup change is saved, the terminal
// settings are as before, the user's own screen is back, and the status is 128 + the signal.
TEST_F(WaysOut, EachStopSignalSavesTheSettingsAndRestoresTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    SCOPED_TRACE(strsignal(sig));
    fresh_program_file();
    start_menu("--com1 calc --program-file " + TmuxSession::quote(program_file));
    change_printer_in_setup();
    const int pid = term->program_pid();
    ASSERT_GT(pid, 0);
    kill(pid, sig);
    EXPECT_EQ(term->wait_exit(3000), 128 + sig);
    expect_terminal_restored();
    EXPECT_EQ(printer_type(program_file), 1);
    EXPECT_TRUE(term->wait_gone("Your Settings:", 2000)) << term->screen();
    EXPECT_EQ(term->err(), "");
  }
}

// A crash saves nothing (the program cannot be trusted to) but still gives the terminal back,
// from settings and bytes made ready in advance, before it dies of the signal.
TEST_F(WaysOut, EachCrashSignalRestoresTheTerminalThenDies) {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    SCOPED_TRACE(strsignal(sig));
    fresh_program_file();
    start_menu("--com1 calc --program-file " + TmuxSession::quote(program_file));
    change_printer_in_setup();
    kill(term->program_pid(), sig);
    EXPECT_EQ(term->wait_exit(3000), 128 + sig);
    expect_terminal_restored();
    EXPECT_EQ(printer_type(program_file), 0);
    EXPECT_TRUE(term->wait_gone("Your Settings:", 2000)) << term->screen();
    expect_screen_given_back();
  }
}

// SIGSEGV while each program is in the middle of its work, from its own terminal: the
// settings as found, the user's screen and cursor back, and the process dead of the signal.
// dorvas and rz31grab --watch take the screen; rz31grab --record takes the keys (no echo, a
// key at a time); rz31sim and prnview never change the terminal, and are here so that one
// that starts to is seen. The calculator holds each reply half way for 1.7 s, so a capture is
// met in the middle.
TEST_F(WaysOut, SigsegvInTheMiddleOfItsWorkLeavesTheTerminalAsFound) {
  const std::string link = root + "/ttyUSB0", fifo = root + "/print.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  // A writer that never writes: prnview reads the FIFO and waits for the rest of the print.
  const int fifo_writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo_writer, 0);
  const auto program_in = [&](const char* name, int call) {
    const std::string proc = "/proc/" + std::to_string(term->program_pid());
    int now = -1;
    std::ifstream(proc + "/syscall") >> now;
    return get_file(proc + "/comm") == std::string(name) + "\n" && now == call;
  };
  const auto keys_taken = [&] {
    termios t{};
    const int fd = open(term->pane_tty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    const bool got = fd >= 0 && tcgetattr(fd, &t) == 0;
    if (fd >= 0) close(fd);
    return got && !(t.c_lflag & ICANON) && !(t.c_lflag & ECHO);
  };
  const std::string q_link = TmuxSession::quote(link);
  // Built with the sanitizers, a program without a handler of its own would die through
  // theirs (status 1): the kernel's way, as in a plain build.
  const std::string kernel_segv = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0\" ";
  struct Case {
    const char* what;
    std::string line;               // the program and its arguments, quoted for sh
    bool takes_screen;              // it enters the alternate screen and hides the cursor
    std::function<bool()> at_work;  // brings it to the middle of its work; false if it never got there
  };
  const Case cases[] = {
      {"dorvas during a capture",
       TmuxSession::quote(DORVAS_BIN) + " --com1 " + q_link + " --program-file none", true,
       [&] {
         if (!term->wait_for("F10-Exit")) return false;
         for (int i = 0; i < 20 && !term->wait_for(" to EPS File ", 500); ++i) term->keys("c", true);
         term->keys("t", true);
         if (!term->wait_for("Name     Type    Status")) return false;
         // A key typed just before the prompt flushes typed-ahead keys is lost: C again.
         for (int i = 0; i < 5 && !term->wait_for("Receiving", 3000); ++i) term->keys("c", true);
         return term->wait_for("Receiving", 0);
       }},
      {"rz31grab --watch while capturing", TmuxSession::quote(RZ31GRAB) + " --watch -p " + q_link, true,
       [&] { return term->wait_for("picture received"); }},
      {"rz31grab --record while capturing",
       TmuxSession::quote(RZ31GRAB) + " -p " + q_link + " --record rec.gif", false,
       [&] { return TmuxSession::poll(10000, keys_taken); }},
      {"rz31sim answering", kernel_segv + TmuxSession::quote(RZ31SIM) + " --pty", false,
       [&] { return term->wait_for("/dev/pts/"); }},
      {"prnview reading its print",
       kernel_segv + TmuxSession::quote(PRNVIEW) + " " + TmuxSession::quote(fifo) + " page.png", false,
       [&] { return TmuxSession::poll(10000, [&] { return program_in("prnview", SYS_read); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rz31sim_stop(&calc);  // a fresh calculator: none of the last one's reply is left on its line
    calc = rz31sim_start(RZ31SIM, nullptr, "slow", "9600");
    ASSERT_FALSE(calc.pty.empty());
    unlink(link.c_str());
    ASSERT_EQ(symlink(calc.pty.c_str(), link.c_str()), 0);
    start_line(c.line);
    ASSERT_TRUE(c.at_work()) << term->screen() << term->err();
    if (c.takes_screen) {
      EXPECT_EQ(term->pane_format("#{alternate_on}"), "1");
      EXPECT_EQ(term->pane_format("#{cursor_flag}"), "0");
    }
    kill(term->program_pid(), SIGSEGV);
    EXPECT_EQ(term->wait_exit(3000), 128 + SIGSEGV) << term->err();
    expect_terminal_restored();
    expect_screen_given_back();
  }
  close(fifo_writer);
}

// The terminal stops taking output (tcflow, as XOFF would), a key makes the program draw, and
// its write waits in the kernel. A signal ends that wait within a second and the settings are
// back: SIGTERM's stop saves the Setup change on the way; a crash gives the terminal back from
// what was made ready, without a write that could wait, and dies of its signal.
TEST_F(WaysOut, ASignalEndsAWriteTheTerminalHolds) {
  for (int sig : {SIGTERM, SIGSEGV}) {
    SCOPED_TRACE(strsignal(sig));
    fresh_program_file();
    start_menu("--com1 calc --program-file " + TmuxSession::quote(program_file));
    change_printer_in_setup();
    term->keys("Escape");
    ASSERT_TRUE(term->wait_for("F10-Exit")) << term->screen();
    const int pid = term->program_pid();
    const int tty = open(term->pane_tty().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);
    ASSERT_EQ(tcflow(tty, TCOOFF), 0);
    term->keys("u", true);  // the Utilities pull-down: a frame to draw
    const auto in_write = [&] {
      int call = -1;
      std::ifstream("/proc/" + std::to_string(pid) + "/syscall") >> call;
      return call == SYS_write;
    };
    EXPECT_TRUE(TmuxSession::poll(5000, in_write)) << "the program never waited in write()";
    kill(pid, sig);
    // Ended while the terminal still holds its output. SIGTERM's stop past its deadline would
    // end too, but unsaved: the printer type below tells the two apart.
    const int code = term->wait_exit(3000);
    tcflow(tty, TCOON);
    close(tty);
    EXPECT_EQ(code, 128 + sig);
    expect_terminal_restored();
    EXPECT_EQ(printer_type(program_file), sig == SIGTERM ? 1 : 0);
  }
}

// FIFOs and sockets where the program would wait for a peer in open(): as DORVAS.EXE in the
// start directory, as --program-file and as calc:PICTURE. None holds the start: the program
// file given is refused in one line, the picture too (the port is then absent), and a
// DORVAS.EXE that is neither reads as no settings.
TEST_F(WaysOut, FifosAndSocketsAtStartNeverHold) {
  const std::string fifo = root + "/fifo", sock = root + "/sock";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_TRUE(host_make_socket(sock));
  struct Case {
    const char* what;
    std::string args;
    int code;             // the exit status; 0: the main menu, then Exit
    std::string message;  // standard error, whole
  };
  const Case cases[] = {
      {"--program-file FIFO", "--program-file " + fifo, 2,
       "dorvas: --program-file " + fifo + ": not a regular file\n"},
      {"--program-file socket", "--program-file " + sock, 2,
       "dorvas: --program-file " + sock + ": not a regular file\n"},
      {"calc:FIFO", "--com1 calc:" + fifo + " --program-file none", 2,
       "dorvas: --com1 calc:" + fifo + ": not a regular file\n"},
      {"calc:socket", "--com1 calc:" + sock + " --program-file none", 2,
       "dorvas: --com1 calc:" + sock + ": not a regular file\n"},
      {"DORVAS.EXE a FIFO", "--com1 calc", 0, ""},
      {"DORVAS.EXE a socket", "--com1 calc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((work + "/DORVAS.EXE").c_str());
    if (std::strstr(c.what, "DORVAS.EXE a FIFO")) {
      ASSERT_EQ(mkfifo((work + "/DORVAS.EXE").c_str(), 0666), 0);
    }
    if (std::strstr(c.what, "DORVAS.EXE a socket")) {
      ASSERT_TRUE(host_make_socket(work + "/DORVAS.EXE"));
    }
    start(c.args);
    if (c.code == 0) {
      ASSERT_TRUE(term->wait_for("F10-Exit", 3000)) << term->screen();
      const long took_ms = ms_since_stamp(root + "/started");
      EXPECT_GE(took_ms, 0);
      EXPECT_LT(took_ms, 1000);
      leave_through_exit();
    } else {
      EXPECT_EQ(term->wait_exit(3000), c.code);
      const long took_ms = ms_since_stamp(root + "/started");
      EXPECT_GE(took_ms, 0);
      EXPECT_LT(took_ms, 1000);
    }
    EXPECT_EQ(term->err(), c.message);
    expect_terminal_restored();
  }
}

// Escape and X typed at once arrive in one read: the Escape key, then X (an Alt-X would have
// left Copy Display waiting), and the X follows once the Escape was taken, so the main menu's
// throwing away of typed-ahead keys does not lose it: Copy Display ends and Exit opens.
TEST_F(WaysOut, EscapeThenXAtOnceLeavesCopyDisplayForExit) {
  start_menu("--com1 calc --program-file none");
  for (int i = 0; i < 20 && !term->wait_for(" to EPS File ", 500); ++i) term->keys("c", true);
  term->keys("t", true);
  ASSERT_TRUE(term->wait_for("Name     Type    Status")) << term->screen();
  term->hex({"1b", "78"});
  EXPECT_TRUE(term->wait_gone("Name     Type    Status", 3000)) << term->screen();
  ASSERT_TRUE(term->wait_for(" Yes ", 3000)) << term->screen();
  term->keys("y", true);
  EXPECT_EQ(term->wait_exit(), 0) << term->err();
}

}  // namespace
