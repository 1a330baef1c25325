// The two tools' files as users have them: a device node or a FIFO is written and stays what it
// is, a replaced file keeps its mode, owner and the link that names it, and no signal during
// the write leaves a temporary file or a half image. Each case runs rz31grab -o (against
// rz31sim on a pty) and prnview alike.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "grab_run.h"
#include "host_files.h"
#include "rz31sim_spawn.h"

namespace {

const std::string fixtures = DORVAS_TEST_DATA;
const std::string picture = lopsided_p1;

// A small LaserJet print: one page with a short bar.
const std::string print_file = std::string(
                                   "\x1B"
                                   "E\x1B*t75R\x1B*r0A") +
                               "\x1B*b2W\xFF\x0F" + "\x1B*rB\r\n\x0C";

enum class Tool { rz31grab, prnview };

const char* name_of(Tool t) { return t == Tool::rz31grab ? "rz31grab" : "prnview"; }
void PrintTo(Tool t, std::ostream* os) { *os << name_of(t); }

// Each test's directory (dir), with a calculator on a pty for rz31grab, the print for prnview
// and what each tool writes to a fresh name (expected).
class WholeFile : public testing::TestWithParam<Tool> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path.empty());
    if (tool() == Tool::rz31grab) {
      sim = rz31sim_start(RZ31SIM, picture.c_str(), "none", "0");
      ASSERT_FALSE(sim.pty.empty());
      expected = get_file(fixtures + "/tools/fixtures/lopsided.pbm");
    } else {
      put_file(dir.path + "/in.prn", print_file);
      const ChildRun r = run("fresh.png");
      ASSERT_EQ(r.status, 0) << r.err;
      expected = get_file(dir.path + "/fresh.png");
      std::remove((dir.path + "/fresh.png").c_str());
    }
    ASSERT_FALSE(expected.empty());
  }
  void TearDown() override {
    if (sim.pid > 0) rz31sim_stop(&sim);
  }

  Tool tool() const { return GetParam(); }

  std::vector<std::string> args(const std::string& target) const {
    if (tool() == Tool::rz31grab) return {RZ31GRAB, "-p", sim.pty, "-f", "pbm", "-o", target};
    return {PRNVIEW, "in.prn", target};
  }
  ChildRun run(const std::string& target) { return child_finish(child_spawn(args(target), dir.path)); }

  // Names in the directory besides the tool's own input.
  std::vector<std::string> names() const {
    std::vector<std::string> all = listing(dir.path), out;
    for (const std::string& n : all)
      if (n != "in.prn") out.push_back(n);
    return out;
  }

  HostTempDir dir{"whole-file"};
  Rz31simChild sim;
  std::string expected;
};

TEST_P(WholeFile, ADeviceNodeIsWrittenAndStaysANode) {
  const std::string node = dir.path + "/null";
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs CAP_MKNOD";
  const ChildRun r = run("null");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  struct stat st = {};
  ASSERT_EQ(lstat(node.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, makedev(1, 3));
  EXPECT_EQ(names(), std::vector<std::string>{"null"});  // no temporary beside it
  // A device that takes nothing (a /dev/full of the test's own): the system's reason, one line.
  const std::string full = dir.path + "/full";
  ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  const ChildRun refused = run("full");
  EXPECT_EQ(refused.status, tool() == Tool::rz31grab ? 3 : 1);
  EXPECT_EQ(refused.err, std::string(name_of(tool())) + ": full: No space left on device\n");
  ASSERT_EQ(lstat(full.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A FIFO gets the very bytes a file would, and stays a FIFO.
TEST_P(WholeFile, AFifoIsWrittenDirectly) {
  const std::string fifo = dir.path + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = get_file(fifo); });
  const ChildRun r = run("pipe");
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(got, expected);
  struct stat st = {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

// A FIFO that nobody reads holds the open, and the power switch still ends the tool at once.
TEST_P(WholeFile, AFifoNobodyReadsGivesWayToASignal) {
  ASSERT_EQ(mkfifo((dir.path + "/pipe").c_str(), 0600), 0);
  Child c = child_spawn(args("pipe"), dir.path);
  const std::string wchan = "/proc/" + std::to_string(c.pid) + "/wchan";
  ASSERT_TRUE(
      poll_until(10000, [&] { return get_file(wchan) == "wait_for_partner"; }));  // in the FIFO's open
  kill(c.pid, SIGTERM);
  const ChildRun r = child_finish(c, 3000);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

// The replace keeps what the old file had: its mode, its owner and group (we run as root, who
// may give a file away), and a symbolic link to it stays a link.
TEST_P(WholeFile, AReplacedFileKeepsItsModeOwnerAndLink) {
  struct Case {
    const char* name;
    mode_t mode;
    bool give_away;
    bool through_link;
  } const cases[] = {
      {"private", 0600, false, false},
      {"group-readable, through a link", 0640, false, true},
      {"someone else's", 0604, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.path + "/out.pbm";
    put_file(file, "the old picture");
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    const bool gave = c.give_away && geteuid() == 0 && chown(file.c_str(), 4321, 4322) == 0;
    if (c.through_link) {
      ASSERT_EQ(symlink("out.pbm", (dir.path + "/link.pbm").c_str()), 0);
    }
    const ChildRun r = run(c.through_link ? "link.pbm" : "out.pbm");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get_file(file), expected);
    struct stat st = {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (gave) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 4322u);
    }
    if (c.through_link) {
      ASSERT_EQ(lstat((dir.path + "/link.pbm").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(names(), (std::vector<std::string>{"link.pbm", "out.pbm"}));
      std::remove((dir.path + "/link.pbm").c_str());
    } else {
      EXPECT_EQ(names(), std::vector<std::string>{"out.pbm"});
    }
  }
  // A link to a name not there yet makes the file it names, with a new file's mode.
  ASSERT_EQ(symlink("made.pbm", (dir.path + "/to-new.pbm").c_str()), 0);
  const ChildRun r = run("to-new.pbm");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get_file(dir.path + "/made.pbm"), expected);
  struct stat st = {};
  ASSERT_EQ(lstat((dir.path + "/to-new.pbm").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

std::string temporary_in(const std::string& dir) {
  for (const std::string& n : listing(dir))
    if (n.rfind(".out.pbm.", 0) == 0) return n;
  return "";
}

// strace holds the write at the temporary file's mode change for two seconds: the file is open
// and being written when the signal comes. (A sanitized build's leak check cannot run under
// ptrace.)
TEST_P(WholeFile, ASignalDuringTheWriteLeavesTheOldFileAndNoTemporary) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    put_file(dir.path + "/out.pbm", "the old picture");
    std::vector<std::string> traced = {
        "env", "ASAN_OPTIONS=detect_leaks=0",     "strace", "-f", "-o", "/dev/null", "-e", "trace=fchmod",
        "-e",  "inject=fchmod:delay_exit=2000000"};
    const std::vector<std::string> own = args("out.pbm");
    traced.insert(traced.end(), own.begin(), own.end());
    Child c = child_spawn(traced, dir.path);
    ASSERT_TRUE(poll_until(10000, [&] { return !temporary_in(dir.path).empty(); }));
    const std::string children =
        get_file("/proc/" + std::to_string(c.pid) + "/task/" + std::to_string(c.pid) + "/children");
    const pid_t pid = std::atoi(children.c_str());
    ASSERT_GT(pid, 0);
    kill(pid, sig);
    const ChildRun r = child_finish(c);
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_NE(r.status, -1) << "still running at the deadline";
    EXPECT_EQ(get_file(dir.path + "/out.pbm"), "the old picture");
    EXPECT_EQ(temporary_in(dir.path), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, WholeFile, testing::Values(Tool::rz31grab, Tool::prnview),
                         [](const testing::TestParamInfo<Tool>& i) { return std::string(name_of(i.param)); });

}  // namespace
