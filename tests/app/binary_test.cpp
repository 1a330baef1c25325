// The built dorvas as a user runs it, in a real terminal (tmux) and left through Exit, Yes: its
// program file in its own directory, the per-user program file of an installed copy,
// --program-file none, time stamps to the nanosecond; and without a terminal, the refusal.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings_block.h"
#include "e2e/tmux_session.h"
#include "fixtures.h"
#include "host_files.h"

namespace {

std::string block(int port, int printer, const std::string& path) {
  uint8_t b[cfg_block_size];
  cfg_block_compose(b, static_cast<int16_t>(port), static_cast<int16_t>(printer), path.c_str());
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}

std::string tail(const std::string& file) {
  const std::string f = get_file(file);
  return f.size() < cfg_block_size ? "" : f.substr(f.size() - cfg_block_size);
}

// The DOS form of a host directory on the default C = / drive.
std::string dos_form(const std::string& dir) {
  std::string d = "C:";
  for (char c : dir) d += c == '/' ? '\\' : static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return d;
}

const std::string no_display =
    "dorvas: no display: standard output is not a terminal (the program's screen is drawn on it)\n";

struct Result {
  int code;
  std::string out, err;
};

class Binary : public ::testing::Test {
 protected:
  void SetUp() override {
    char real[PATH_MAX];
    ASSERT_NE(realpath(temp.path.c_str(), real), nullptr);
    root = real;
  }

  std::string dir(const std::string& rel) {
    const std::string d = root + "/" + rel;
    mkdir(d.c_str(), 0777);
    return d;
  }

  // Runs program with args in cwd without a terminal (standard input /dev/null, output to
  // files), with XDG_DATA_HOME set (or unset when empty), and waits.
  Result run_plain(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& xdg = "") {
    const std::string out = root + "/.out", err = root + "/.err";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(120);
      if (xdg.empty())
        unsetenv("XDG_DATA_HOME");
      else
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
      setenv("HOME", (root + "/home").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);  // machine.conf: the test's own
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(121);
    }
    // A program that never ends is killed at the deadline and reported as code -1.
    int status = 0;
    const timespec turn{0, 10000000};
    int turns = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (++turns == 3000) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        status = -1;
        break;
      }
      nanosleep(&turn, nullptr);
    }
    const int code = status == -1 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    Result r{code, get_file(out), get_file(err)};
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
  }

  // Runs program with args in cwd in an 80x25 terminal, leaves it through Exit, Yes and waits;
  // out is the terminal's text after the program has ended.
  Result run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
             const std::string& xdg = "") {
    const std::string tdir = root + "/.tmux";
    mkdir(tdir.c_str(), 0700);
    TmuxSession t(tdir);
    // Each word is appended, not prefixed with "literal" + quote(...): g++ 12 reads that
    // operator+ (an insert at the front of the quoted word) as an overlapping copy.
    std::string line = "env -u XDG_DATA_HOME";
    const auto word = [&line](const std::string& prefix, const std::string& value) {
      line.append(" ").append(prefix).append(TmuxSession::quote(value));
    };
    word("HOME=", root + "/home");
    word("XDG_CONFIG_HOME=", root + "/config");
    if (!xdg.empty()) word("XDG_DATA_HOME=", xdg);
    word("", program);
    for (const std::string& a : args) word("", a);
    if (!t.start(line, cwd)) return {-1, "", "tmux did not start"};
    // X opens the Exit pull-down (again, should the first one come before the main loop reads
    // keys); Y chooses Yes.
    const bool up = t.wait_for("F10-Exit");
    for (int i = 0; up && i < 20 && !t.wait_for(" Yes ", 500); ++i) t.keys("x", true);
    t.keys("y", true);
    const int code = t.wait_exit();
    return {code, t.screen(), t.err()};
  }

  // A copy of the built program as DORVAS.EXE in dir, with a time stamp to the nanosecond.
  std::string copy_program(const std::string& in_dir) {
    const std::string exe = in_dir + "/DORVAS.EXE";
    put_file(exe, get_file(DORVAS_BIN));
    chmod(exe.c_str(), 0755);
    const timespec t[2] = {{1400000000, 123456789}, {1400000000, 123456789}};
    utimensat(AT_FDCWD, exe.c_str(), t, 0);
    return exe;
  }

  const HostTempDir temp{"dorvas-bin"};
  std::string root;
};

const std::string name_line = "DORVAS 1.0\nCopyright";

TEST_F(Binary, BuiltProgramCarriesTheDeliveredBlock) {
  EXPECT_EQ(tail(DORVAS_BIN), block(1, 0, "C:\\MERIDA\\DORVAS"));
}

TEST_F(Binary, ProgramFileInItsOwnDirectoryKeepsItsSettings) {
  const std::string d = dir("app");
  const std::string exe = copy_program(d);
  const std::string before = get_file(exe);
  const std::string body = before.substr(0, before.size() - cfg_block_size);
  Result r = run(exe, {"c2"}, d);  // the running program rewrites itself
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(name_line), std::string::npos) << r.out;
  EXPECT_EQ(tail(exe), block(2, 0, dos_form(d)));
  const std::string after = get_file(exe);
  EXPECT_EQ(after.substr(0, after.size() - cfg_block_size), body);  // the program is whole
  struct stat st = {};
  stat(exe.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1400000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(listing(d), std::vector<std::string>{"DORVAS.EXE"});  // no copy left behind

  // It still runs, keeps port 2 and, with nothing changed, writes nothing.
  r = run("./DORVAS.EXE", {}, d);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(get_file(exe), after);
  EXPECT_EQ(r.err, "");
}

TEST_F(Binary, InstalledProgramUsesThePerUserProgramFile) {
  const std::string work = dir("work"), xdg = dir("xdg");
  const std::string before = get_file(DORVAS_BIN);
  Result r = run(DORVAS_BIN, {"c2"}, work, xdg);
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string pf = xdg + "/dorvas/DORVAS.EXE";
  ASSERT_TRUE(host_exists(pf));
  EXPECT_EQ(tail(pf), block(2, 0, dos_form(work)));
  EXPECT_EQ(get_file(DORVAS_BIN), before);
  EXPECT_FALSE(host_exists(work + "/DORVAS.EXE"));

  // Started anywhere else, it finds its settings (port 2, the data directory) and, with
  // nothing changed, leaves them as they are.
  const std::string other = dir("other");
  const std::string stored = get_file(pf);
  r = run(DORVAS_BIN, {}, other, xdg);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(get_file(pf), stored);

  // Without XDG_DATA_HOME: ~/.local/share.
  dir("home");
  r = run(DORVAS_BIN, {"lj"}, other);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(tail(root + "/home/.local/share/dorvas/DORVAS.EXE"), block(1, 1, dos_form(other)));
}

TEST_F(Binary, RealProgramFileInTheStartDirectoryWins) {
  const std::string d = dir("app"), xdg = dir("xdg");
  const std::string exe = copy_program(d);
  const Result r = run(DORVAS_BIN, {"c3"}, d, xdg);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(tail(exe), block(3, 0, dos_form(d)));
  EXPECT_FALSE(host_exists(xdg + "/dorvas"));
}

TEST_F(Binary, ProgramFileNoneWritesNothing) {
  const std::string work = dir("work"), xdg = dir("xdg");
  const Result r = run(DORVAS_BIN, {"--program-file", "none", "c2"}, work, xdg);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(name_line), std::string::npos) << r.out;
  EXPECT_FALSE(host_exists(xdg + "/dorvas"));
  EXPECT_FALSE(host_exists(work + "/DORVAS.EXE"));
}

TEST_F(Binary, ProgramFileNamedOnTheCommandLine) {
  const std::string work = dir("work");
  const std::string pf = copy_program(dir("keep"));
  const Result r = run(DORVAS_BIN, {"--program-file", pf, "--", "lj"}, work);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(tail(pf), block(1, 1, dos_form(work)));
  EXPECT_EQ(host_mtime(pf).tv_nsec, 123456789);
}

// A program file or drive named on the command line that cannot be used is reported before the
// program starts; a program file that is only missing is made, so it draws no word.
// A program file that does not exist yet is made on first use, in a directory that does not
// exist yet too: accepted at start (the refusals are in RefusalsTouchNoFile).
TEST_F(Binary, ProgramFileToBeMadeIsAccepted) {
  const std::string work = dir("work");
  for (const std::string& file : {root + "/new/sub/DORVAS.EXE", std::string("DORVAS.EXE")}) {
    const Result r = run_plain(DORVAS_BIN, {"--program-file", file}, work);
    EXPECT_EQ(r.code, 255) << file;  // no terminal: the adapter refusal, with only its reason before it
    EXPECT_EQ(r.err, no_display) << file;
  }
}

// The per-user program file as a link to nothing stays a link: the program runs without its
// settings, and nothing is made in the link's place or where it points.
TEST_F(Binary, DanglingLinkAsThePerUserProgramFileIsLeftAlone) {
  const std::string work = dir("work"), xdg = dir("xdg");
  dir("xdg/dorvas");
  const std::string link = xdg + "/dorvas/DORVAS.EXE";
  ASSERT_EQ(symlink((root + "/gone/DORVAS.EXE").c_str(), link.c_str()), 0);
  dir("gone");
  const Result r = run(DORVAS_BIN, {"c2"}, work, xdg);
  EXPECT_EQ(r.code, 0) << r.err;
  struct stat st = {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(host_exists(root + "/gone/DORVAS.EXE"));
  EXPECT_EQ(listing(xdg + "/dorvas"), std::vector<std::string>{"DORVAS.EXE"});
}

// The copies a killed settings save or first use left beside the program file (and beside a
// running DORVAS.EXE) are removed at the next start; a copy another run still holds, and names
// that only look alike, stay.
TEST_F(Binary, StaleCopiesBesideTheProgramFileAreRemovedAtStart) {
  const std::string keep = dir("keep"), app = dir("app");
  const std::string pf = copy_program(keep);
  copy_program(app);
  for (const std::string& d : {keep, app})
    for (const char* name :
         {".DORVAS.EXE.a1B2c3", ".DORVAS.EXE.ZZZZZZ", ".DORVAS.EXE.held00", ".DORVAS.EXE.backup1",
          ".DORVAS.EXE.ab12", "DORVAS.EXE.x1y2z3", ".OTHER.EXE.a1b2c3"})
      put_file(d + "/" + name, "half a program");
  const int held = open((keep + "/.DORVAS.EXE.held00").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  Result r = run_plain(DORVAS_BIN, {"--program-file", pf}, dir("work"));
  EXPECT_EQ(r.code, 255) << r.err;
  r = run_plain(app + "/DORVAS.EXE", {}, app);  // the running program's own copies
  EXPECT_EQ(r.code, 255) << r.err;
  close(held);
  std::vector<std::string> left = listing(keep);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".DORVAS.EXE.ab12", ".DORVAS.EXE.backup1", ".DORVAS.EXE.held00",
                                            ".OTHER.EXE.a1b2c3", "DORVAS.EXE", "DORVAS.EXE.x1y2z3"}));
  left = listing(app);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".DORVAS.EXE.ab12", ".DORVAS.EXE.backup1", ".OTHER.EXE.a1b2c3",
                                            "DORVAS.EXE", "DORVAS.EXE.x1y2z3"}));
}

TEST_F(Binary, StartDirectoryTooLongForDosGetsItsOwnDrive) {
  std::string rel = "deep";
  dir(rel);
  while ((root + "/" + rel).size() < 80) dir(rel += "/directory");
  const std::string d = root + "/" + rel;
  const std::string exe = copy_program(d);
  const Result r = run("./DORVAS.EXE", {"c4"}, d);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(tail(exe), block(4, 0, "D:\\"));
}

// The program's refusal on standard output, where the program writes it; the reason, which the
// program cannot know, once on standard error.
TEST_F(Binary, WithoutATerminalOnlyTheRefusal) {
  const std::string d = dir("app");
  const std::string exe = copy_program(d);
  const std::string before = get_file(exe);
  const Result r = run_plain(exe, {"c2"}, d);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "This program requires an EGA, MCGA or VGA video adapter.\n");
  EXPECT_EQ(r.err, no_display);
  EXPECT_EQ(get_file(exe), before);  // refused before anything could change
  // On a terminal, with the keys from elsewhere: the refusal on the terminal, the other reason.
  const std::string tdir = dir(".tmux");
  TmuxSession t(tdir);
  ASSERT_TRUE(t.start(TmuxSession::quote(DORVAS_BIN) + " --program-file none </dev/null", d));
  EXPECT_EQ(t.wait_exit(), 255);
  EXPECT_TRUE(t.wait_for("This program requires an EGA, MCGA or VGA video adapter.")) << t.screen();
  EXPECT_EQ(t.err(),
            "dorvas: no display: standard input is not a terminal (the program's keys are read from it)\n");
}

// Words the program ignores are told before it starts, one line each, with the machine option
// each most likely meant; the program's switches, in either case, draw no word.
TEST_F(Binary, IgnoredWordsAreToldBeforeTheProgramStarts) {
  const std::string d = dir("app");
  const std::string takes = " (the program takes c1..c4, ep, lj)";
  struct Case {
    const char* word;
    const char* hint;  // "" for none
  };
  const Case cases[] = {
      {"calc", "--com1 calc"},
      {"calc:pic.pbm", "--com1 calc:pic.pbm"},
      {"/dev/ttyUSB0", "--com1 /dev/ttyUSB0"},
      {"c5", ""},
      {"foo", ""},
      {"/c2", "c2"},
      {"-LJ", "LJ"},
      {"D=/tmp", "--drive D=/tmp"},
      {"com1", "--com1"},
      {"cups:Office", "--lpt1 cups:Office"},
      {"out.prn", "--lpt1 out.prn"},
      {"ega", "--display ega"},
      {"\x1b[2J", ""},
  };
  std::vector<std::string> args = {"--program-file", "none", "C2", "ep"};
  std::string want;
  for (const Case& c : cases) {
    args.push_back(c.word);
    std::string shown = c.word;
    if (shown[0] == '\x1b') shown = "\\x1B" + shown.substr(1);  // control bytes escaped
    want += "dorvas: " + shown + ": ignored" +
            (c.hint[0] ? std::string("; did you mean ") + c.hint + "?" : "") + takes + "\n";
  }
  const Result r = run_plain(DORVAS_BIN, args, d);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "This program requires an EGA, MCGA or VGA video adapter.\n");
  EXPECT_EQ(r.err, want + no_display);
  // Only switches: nothing but the reason there is no display.
  EXPECT_EQ(run_plain(DORVAS_BIN, {"--program-file", "none", "--", "c1", "LJ", "ep"}, d).err, no_display);
}

TEST_F(Binary, AnAdapterAskedForWithoutATerminalIsRefused) {
  // No screen and no keys: the program would wait for its first key forever.
  const std::string d = dir("app");
  const Result r = run_plain(DORVAS_BIN, {"--display", "vga", "--program-file", "none", "c2"}, d);
  EXPECT_EQ(r.code, 255);
  EXPECT_EQ(r.out, "This program requires an EGA, MCGA or VGA video adapter.\n");
  EXPECT_EQ(r.err, "dorvas: --display vga: input and output are not a terminal\n");
}

// A notice wider than the row below the PC's screen keeps its reason: the long device name
// loses its middle, to "\u2026" in a UTF-8 locale and to "..." in the C locale.
TEST_F(Binary, ALongNoticeKeepsItsReasonOnTheRowBelow) {
  const std::string work = dir("work");
  const std::string device = root + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    const std::string tdir = dir(std::string(".tmux-") + locale);
    TmuxSession t(tdir);
    ASSERT_TRUE(t.start(std::string("LANG=") + locale + " " + TmuxSession::quote(DORVAS_BIN) +
                            " --program-file none --com1 " + TmuxSession::quote(device),
                        work, 80, 26));
    ASSERT_TRUE(t.wait_for("F10-Exit")) << t.screen();
    const std::string ellipsis = std::string(locale) == "C" ? "..." : "\u2026";
    std::string row;
    const bool shown = TmuxSession::poll(5000, [&] {
      const std::string screen = t.screen();
      const size_t at = screen.find("--com1 ");
      row = at == std::string::npos ? "" : screen.substr(at, screen.find('\n', at) - at);
      return !row.empty();
    });
    ASSERT_TRUE(shown) << t.screen();
    EXPECT_EQ(row.rfind("--com1 " + root.substr(0, 8), 0), 0u) << row;
    EXPECT_NE(row.find(ellipsis + ""), std::string::npos) << row;
    EXPECT_NE(row.find("if00-port0: No such file or directory"), std::string::npos) << row;
    t.keys("x", true);
    ASSERT_TRUE(t.wait_for(" Yes ")) << t.screen();
    t.keys("y", true);
    EXPECT_EQ(t.wait_exit(), 0);
  }
}

TEST_F(Binary, OldAdapterIsRefusedAndTheScreenLeftAsItWas) {
  const std::string work = dir("work"), tdir = dir(".tmux");
  TmuxSession t(tdir);
  ASSERT_TRUE(t.start(
      "printf 'before\\n'; " + TmuxSession::quote(DORVAS_BIN) + " --display cga --program-file none", work));
  EXPECT_EQ(t.wait_exit(), 255);
  const std::string screen = t.screen();
  EXPECT_EQ(screen.substr(0, screen.find("\n\n")),
            "before\nThis program requires an EGA, MCGA or VGA video adapter.")
      << screen;
  EXPECT_EQ(t.err(), "");
}

TEST_F(Binary, InARealTerminalCtrlCAndSigintDoNothingAndSighupSaves) {
  const std::string work = dir("work"), tdir = dir(".tmux");
  const std::string pf = copy_program(dir("keep"));
  TmuxSession t(tdir);
  ASSERT_TRUE(t.start(
      TmuxSession::quote(DORVAS_BIN) + " --com1 calc --com2 calc --program-file " + TmuxSession::quote(pf),
      work));
  ASSERT_TRUE(t.wait_for("F10-Exit")) << t.screen();
  const int pid = t.program_pid();
  ASSERT_GT(pid, 0);
  // Ctrl-C is a key like any other; SIGINT is noted and does nothing.
  t.keys("C-c");
  kill(pid, SIGINT);
  // Still there and listening: Utilities, System Setup, COM2.
  for (int i = 0; i < 20 && !t.wait_for("System Setup", 500); ++i) t.keys("u", true);
  t.keys("s", true);
  ASSERT_TRUE(t.wait_for("Your Settings:")) << t.screen();
  t.keys("2", true);
  ASSERT_TRUE(t.wait_for("Serial Port:    COM2")) << t.screen();
  kill(pid, SIGINT);
  t.keys("C-c");
  EXPECT_TRUE(t.wait_for("Your Settings:")) << t.screen();
  // The terminal window closes: the change is saved, the terminal given back.
  kill(pid, SIGHUP);
  EXPECT_EQ(t.wait_exit(), 128 + SIGHUP);
  EXPECT_EQ(tail(pf), block(2, 0, dos_form(work)));
  EXPECT_TRUE(t.wait_gone("Your Settings:")) << t.screen();
  EXPECT_EQ(t.err(), "");
}

// The names in dir, each without the ending cut (".1" for man pages).
std::vector<std::string> names_without(const std::string& dir, const std::string& ending) {
  std::vector<std::string> names;
  for (const std::string& n : listing(dir))
    if (n.size() > ending.size() && n.compare(n.size() - ending.size(), ending.size(), ending) == 0)
      names.push_back(n.substr(0, n.size() - ending.size()));
  return names;
}

TEST_F(Binary, InstallPutsProgramsAndManPagesWhereDebianLooks) {
  const std::string dest = dir("dest");
  const std::string cmd = std::string(CMAKE_COMMAND_PATH) + " --install " + TmuxSession::quote(BUILD_DIR) +
                          " --prefix /usr >/dev/null";
  ASSERT_EQ(std::system(("DESTDIR=" + TmuxSession::quote(dest) + " " + cmd).c_str()), 0);
  // Every installed program has its man page (compressed, as Debian's are), and every page its
  // program; each program is stripped.
  const std::vector<std::string> programs = listing(dest + "/usr/bin");
  EXPECT_EQ(names_without(dest + "/usr/share/man/man1", ".1.gz"), programs);
  for (const char* name : {"dorvas", "rz31sim", "prnview"})
    EXPECT_NE(std::find(programs.begin(), programs.end(), name), programs.end()) << name;
  for (const std::string& name : programs) {
    struct stat st = {};
    ASSERT_EQ(stat((dest + "/usr/bin/" + name).c_str(), &st), 0) << name;
    EXPECT_TRUE(st.st_mode & S_IXUSR) << name;
    const std::string page = dest + "/usr/share/man/man1/" + name + ".1.gz";
    EXPECT_NE(run_plain("/bin/gzip", {"-dc", page}, dest).out.find(".TH"), std::string::npos) << name;
    EXPECT_NE(run_plain("/usr/bin/file", {"-b", dest + "/usr/bin/" + name}, dest).out.find(", stripped"),
              std::string::npos)
        << name;
  }
  // The installed program carries its delivered settings block and runs.
  EXPECT_EQ(tail(dest + "/usr/bin/dorvas"), block(1, 0, "C:\\MERIDA\\DORVAS"));
  const Result r = run_plain(dest + "/usr/bin/dorvas", {"--version"}, dest);
  EXPECT_EQ(r.out, "dorvas 1.0\n");
  // The package's copyright file and changelog.
  EXPECT_NE(get_file(dest + "/usr/share/doc/dorvas/copyright").find("Copyright: "), std::string::npos);
  EXPECT_EQ(run_plain("/bin/gzip", {"-dc", dest + "/usr/share/doc/dorvas/changelog.gz"}, dest)
                .out.rfind("dorvas (1.0) ", 0),
            0u);
}

// cpack's Debian package holds what the install rules put in place, declares the libraries
// the programs need, and keeps dorvas whole (its settings block at the end).
TEST_F(Binary, DebianPackageHoldsEveryProgramAndDeclaresItsLibraries) {
  const std::string out = dir("package");
  const std::string cpack = std::string(CPACK_COMMAND_PATH) + " -G DEB --config " +
                            TmuxSession::quote(std::string(BUILD_DIR) + "/CPackConfig.cmake") + " -B " +
                            TmuxSession::quote(out) + " >" + TmuxSession::quote(out + "/log") + " 2>&1";
  ASSERT_EQ(std::system(cpack.c_str()), 0) << get_file(out + "/log");
  std::string deb;
  for (const std::string& n : listing(out))
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".deb") == 0) deb = out + "/" + n;
  ASSERT_NE(deb, "") << get_file(out + "/log");
  const Result depends = run_plain("/usr/bin/dpkg-deb", {"-f", deb, "Depends"}, out);
  for (const char* lib : {"libc6", "libncursesw6", "libpng16-16", "libstdc++6"})
    EXPECT_NE(depends.out.find(lib), std::string::npos) << lib << " in " << depends.out;
  const std::string unpacked = dir("unpacked");
  ASSERT_EQ(run_plain("/usr/bin/dpkg-deb", {"-x", deb, unpacked}, out).code, 0);
  const std::vector<std::string> programs = listing(unpacked + "/usr/bin");
  EXPECT_EQ(names_without(unpacked + "/usr/share/man/man1", ".1.gz"), programs);
  EXPECT_NE(std::find(programs.begin(), programs.end(), "dorvas"), programs.end());
  // Stripped, with the settings block back at its end: a program file as delivered, which runs.
  EXPECT_EQ(tail(unpacked + "/usr/bin/dorvas"), block(1, 0, "C:\\MERIDA\\DORVAS"));
  EXPECT_EQ(run_plain(unpacked + "/usr/bin/dorvas", {"--version"}, out).out, "dorvas 1.0\n");
  // Debian's own check of a package: no error (copyright, changelog, compressed pages,
  // stripped programs, a maintainer address).
  if (!host_exists("/usr/bin/lintian")) GTEST_SKIP() << "no lintian";
  const Result lint = run_plain("/usr/bin/lintian", {"--tag-display-limit", "0", deb}, out);
  EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
  EXPECT_EQ(lint.out.find("W: "), std::string::npos) << lint.out;
}

TEST_F(Binary, MachineOptions) {
  const std::string work = dir("work");
  Result r = run_plain(DORVAS_BIN, {"--help"}, work);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("--program-file"), std::string::npos);
  r = run_plain(DORVAS_BIN, {"--version"}, work);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "dorvas 1.0\n");
  r = run_plain(DORVAS_BIN, {"--bogus"}, work);
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("--bogus"), std::string::npos);
  EXPECT_EQ(r.out, "");
  r = run_plain(DORVAS_BIN, {"--drive"}, work);
  EXPECT_EQ(r.code, 2);
  r = run_plain(DORVAS_BIN, {"--drive", "1=/tmp"}, work);
  EXPECT_EQ(r.code, 2);
  // The README's first command passes --com1 calc.
  r = run(DORVAS_BIN, {"--com1", "calc", "--program-file", "none"}, work);
  EXPECT_EQ(r.code, 0) << r.err;
  // --drive: the start directory on a drive of its own root.
  const std::string pf = copy_program(work);
  r = run(DORVAS_BIN, {"--drive", "E=" + root, "--drive", "c=/", "c2"}, work);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(tail(pf), block(2, 0, "E:\\WORK"));
}

// --drive adds or replaces one letter: C=/ stays beside D. A kept data directory out of reach is
// told before the program starts, with where pictures go instead; the program then keeps the
// start directory, as it does with any directory it cannot reach.
TEST_F(Binary, AKeptDataDirectoryOutOfReachIsTold) {
  const std::string work = dir("work"), pics = dir("pics");
  const std::string start = dos_form(work);
  const auto keeping = [&](const std::string& path) {
    const std::string pf = copy_program(work);
    std::string bytes = get_file(pf);
    bytes.replace(bytes.size() - cfg_block_size, cfg_block_size, block(1, 0, path));
    put_file(pf, bytes);
    return pf;
  };
  struct Case {
    const char* kept;
    std::vector<std::string> options;
    std::string notice;  // "" for none
    std::string kept_after;
  };
  const Case cases[] = {
      {"D:\\PICS",
       {},
       "dorvas: kept data directory D:\\PICS: no drive D: (--drive D=DIR makes one); pictures go to " +
           start + " instead\n",
       start},
      {"C:\\NO\\SUCH",
       {},
       "dorvas: kept data directory C:\\NO\\SUCH: no such directory; pictures go to " + start + " instead\n",
       start},
      {"D:\\", {"--drive", "D=" + pics}, "", "D:\\"},  // reached; the start directory still on C
      // The block as delivered: nothing to tell; the start directory is C's, not a letter of its own.
      {"C:\\MERIDA\\DORVAS", {"--drive", "D=" + pics}, "", start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    const std::string pf = keeping(c.kept);
    const Result r = run("./DORVAS.EXE", c.options, work);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, c.notice);
    EXPECT_EQ(tail(pf), block(1, 0, c.kept_after));
  }
}

// Bad machine options are refused before anything is touched: one line, exit 2, and neither
// the program file in the start directory nor the per-user one is made, read into a run or
// saved.
TEST_F(Binary, RefusalsTouchNoFile) {
  const std::string work = dir("work");
  const std::string pf = copy_program(work);
  const std::string before = get_file(pf);
  const timespec stamp = host_mtime(pf);
  const std::string xdg = dir("data");
  put_file(root + "/plain", "x");
  mkfifo((root + "/fifo").c_str(), 0666);
  symlink((root + "/nothing").c_str(), (root + "/dangling").c_str());
  mkdir((root + "/config").c_str(), 0755);
  mkdir((root + "/config/dorvas").c_str(), 0755);
  const std::string conf = root + "/config/dorvas/machine.conf";
  const struct {
    std::vector<std::string> args;
    std::string file;     // machine.conf, "" for none
    std::string message;  // the whole of standard error's first line
  } cases[] = {
      {{"--bogus", "c2"}, "", "dorvas: unknown option: --bogus"},
      {{"--lpt1", "--display", "none"}, "", "dorvas: option needs a value: --lpt1"},
      {{"--drive", "F=" + root + "/missing"},
       "",
       "dorvas: --drive F=" + root + "/missing: No such file or directory"},
      {{"--drive", "F=" + root + "/plain"}, "", "dorvas: --drive F=" + root + "/plain: Not a directory"},
      {{"--program-file", root}, "", "dorvas: --program-file " + root + ": not a regular file"},
      {{"--program-file", root + "/fifo"},
       "",
       "dorvas: --program-file " + root + "/fifo: not a regular file"},
      {{"--program-file", "/dev/null"}, "", "dorvas: --program-file /dev/null: not a regular file"},
      {{"--program-file", root + "/dangling"},
       "",
       "dorvas: --program-file " + root + "/dangling: a symbolic link to nothing"},
      {{"--program-file", root + "/plain/DORVAS.EXE"},
       "",
       "dorvas: --program-file " + root + "/plain/DORVAS.EXE: Not a directory"},
      {{}, "drive = G=/nowhere\n", "dorvas: " + conf + ":1: drive = G=/nowhere: No such file or directory"},
      {{"--com1", "calc"}, "com1 = calc\nlpt1 =\n", "dorvas: " + conf + ":2: option needs a value: lpt1"},
      {{"--com1", "calc,dsr=maybe"}, "", "dorvas: --com1 calc,dsr=maybe: dsr takes on, off or line"},
      {{"--com1", "\x1b]2;x\a,ri=up"}, "", "dorvas: --com1 \\x1B]2;x\\x07,ri=up: ri takes on, off or line"},
      {{},
       "# cable\ncom2 = calc,dsr=maybe\n",
       "dorvas: " + conf + ":2: com2 = calc,dsr=maybe: dsr takes on, off or line"},
  };
  for (const auto& c : cases) {
    std::remove(conf.c_str());
    if (!c.file.empty()) put_file(conf, c.file);
    const Result r = run_plain(DORVAS_BIN, c.args, work, xdg);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    EXPECT_EQ(r.out, "");
  }
  std::remove(conf.c_str());
  EXPECT_EQ(get_file(pf), before);
  const timespec after = host_mtime(pf);
  EXPECT_EQ(after.tv_sec, stamp.tv_sec);
  EXPECT_EQ(after.tv_nsec, stamp.tv_nsec);
  EXPECT_EQ(listing(xdg), std::vector<std::string>{});  // no per-user program file made
  EXPECT_EQ(listing(work), std::vector<std::string>{"DORVAS.EXE"});
}

// One rule for every binding: one wrong in its own text is refused before anything is
// touched, with one line and exit 2; --show-machine says how the program finds each.
TEST_F(Binary, BindingsWrongInTheirOwnTextAreRefusedAndShownAsTheProgramFindsThem) {
  const std::string work = dir("work");
  const std::string not_picture = root + "/notes.txt";
  put_file(not_picture, "not a picture\n");
  const struct {
    std::string value, why;
  } refused[] = {
      {"calc:/no/such/picture.pbm", "No such file or directory"},
      {"calc:" + not_picture, "not a 64x48 PBM"},
      {"tcp://pi.local", "no :PORT after the host"},
      {"rfc2217://[::1:2217", "an IPv6 address without its closing ]"},
      {"tcp://pi.local:70000", "PORT is a number from 1 to 65535"},
      {"/dev/ttyUSB0,dsr=maybe", "dsr takes on, off or line"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.value);
    const Result r = run_plain(DORVAS_BIN, {"--com1", c.value, "--program-file", "none"}, work);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("dorvas: --com1 " + c.value + ": ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const Result shown = run_plain(DORVAS_BIN, {"--show-machine", "--com1", c.value}, work);
    EXPECT_EQ(shown.code, 2);
    EXPECT_NE(shown.out.find("com1 = " + c.value), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("# command line, refused: "), std::string::npos) << shown.out;
  }
  // What is only not there now is no refusal: the program starts and the port reads absent.
  const Result r = run_plain(DORVAS_BIN,
                             {"--show-machine", "--com1", "/dev/null", "--com2", root + "/ttyUSB9", "--com3",
                              "tcp://127.0.0.1:1", "--com4", "calc"},
                             work);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(
      r.out.find("com1 = /dev/null                         # command line, absent: not a serial device\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("/ttyUSB9    # command line, not present\n"), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find(
          "com3 = tcp://127.0.0.1:1                 # command line, connection refused by the server\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("com4 = calc                              # command line\n"), std::string::npos)
      << r.out;
}

// Without sysfs (some containers), which tells a device's class, the memory devices and the
// like are still no serial line: seen in a mount namespace with an empty /sys.
TEST_F(Binary, MemoryDevicesAreNoSerialLineWithoutSysfs) {
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  const std::string out = root + "/shown";
  const std::string cmd =
      "unshare -m sh -c 'mount -t tmpfs none /sys && " + std::string(DORVAS_BIN) +
      " --show-machine --com1 /dev/null --com2 /dev/zero --com3 /dev/urandom --com4 /dev/full'"
      " >" +
      out + " 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << get_file(out);
  const std::string shown = get_file(out);
  for (const char* device : {"/dev/null", "/dev/zero", "/dev/urandom", "/dev/full"}) {
    SCOPED_TRACE(device);
    const size_t at = shown.find(std::string(" = ") + device);
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_NE(shown.substr(at, shown.find('\n', at) - at).find("absent: not a serial device"),
              std::string::npos)
        << shown;
  }
}

// --show-machine lists every binding in the file's syntax with where it came from, and runs
// nothing.
TEST_F(Binary, ShowMachine) {
  const std::string work = dir("work");
  mkdir((root + "/config").c_str(), 0755);
  mkdir((root + "/config/dorvas").c_str(), 0755);
  const std::string conf = root + "/config/dorvas/machine.conf";
  put_file(conf,
           "# the bench\ncom1 = " + root + "/by-id/usb-FTDI-if00,dsr=on\ncom2 = calc\ndrive = D=/tmp\n");
  mkdir((root + "/by-id").c_str(), 0755);
  symlink("/dev/null", (root + "/by-id/usb-FTDI-if00").c_str());
  const Result r = run_plain(DORVAS_BIN, {"--show-machine", "--com2", "none", "--display", "ega"}, work);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> expected = {
      "# the machine's bindings, as " + conf + " would take them",
      "com1 = " + root + "/by-id/usb-FTDI-if00,dsr=on # " + conf +
          ":2, now /dev/null, absent: not a serial device",
      "com2 = none                              # command line",
      "com3 = /dev/ttyS2                        # default" +
          std::string(host_exists("/dev/ttyS2") ? "" : ", not present"),
  };
  std::vector<std::string> lines;
  std::stringstream in(r.out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 10u) << r.out;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
  EXPECT_EQ(lines[5], "lpt1 = none                              # default");
  EXPECT_EQ(lines[6], "drive = C=/                              # default");  // D is added beside it
  EXPECT_EQ(lines[7], "drive = D=/tmp                           # " + conf + ":4");
  EXPECT_EQ(lines[8], "display = ega                            # command line");
  EXPECT_EQ(lines[9], "program-file = " + root + "/home/.local/share/dorvas/DORVAS.EXE # default");
  EXPECT_EQ(listing(work), std::vector<std::string>{});
}

}  // namespace
