// The rz31grab executable against rz31sim on a pty: every fault of the calculator gives its exit
// status and message and no file, numbered series, no-clobber, a SIGTERM in the middle of a
// write, and every bad option value refused with one line before the link is touched.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
const std::string expected_pbm = get_file(fixtures + "/tools/fixtures/lopsided.pbm");

// A directory for each test's files, taken away after it.
struct TempDir : HostTempDir {
  TempDir() : HostTempDir("rz31grab-cli") {}
};

struct Sim {
  Rz31simChild child;
  explicit Sim(const char* fault, const char* baud = "0")
      : child(rz31sim_start(RZ31SIM, picture.c_str(), fault, baud)) {}
  ~Sim() { rz31sim_stop(&child); }
};

TEST(Rz31grab, EveryFaultOfTheCalculatorGivesItsStatusAndNoFile) {
  const struct {
    const char* fault;
    int status;
    const char* message;  // in the one line on standard error
  } faults[] = {
      {"none", 0, ""},
      {"refuse", 1, "Transmit Err #6: the calculator refused, or the picture arrived damaged"},
      {"checksum", 1, "Transmit Err #6: the calculator refused, or the picture arrived damaged"},
      {"ack-first", 1, "Transmit Err #5: garbled reply"},
      {"header-first", 1, "Transmit Err #5: garbled reply"},
      {"garbage-first", 1, "Transmit Err #5: garbled reply"},
      {"ack-second", 1, "Transmit Err #3: garbled reply"},
      {"header-second", 1, "Transmit Err #3: garbled reply"},
      {"long-length", 1, "Transmit Err #3: garbled reply"},
      {"silence", 1, "Receive error: no reply: is the calculator on and the cable in?"},
      {"cut-short", 1, "Receive error: the reply broke off: is the cable firmly in?"},
      {"flood", 1, "Transmit Err #"},
      {"slow", 0, ""},  // gaps of 1.7 s, each inside the 36-tick time-out
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.fault);
    TempDir dir;
    Sim sim(f.fault);
    ASSERT_FALSE(sim.child.pty.empty());
    const ChildRun r = grab_run({"-p", sim.child.pty, "-o", "shot.pbm"}, dir.path);
    EXPECT_EQ(r.status, f.status) << r.err;
    if (f.status == 0) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(get_file(dir.path + "/shot.pbm"), expected_pbm);
    } else {
      EXPECT_EQ(r.err.rfind("rz31grab: " + sim.child.pty + ": " + f.message, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_TRUE(listing(dir.path).empty());  // no file, no temporary
    }
  }
}

// One line of rz31grab's own, and nothing from the host's serial binding.
TEST(Rz31grab, APortAnotherProgramHoldsIsSaidSo) {
  TempDir dir;
  Sim sim("none");
  const int holder = open(sim.child.pty.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  const ChildRun r = grab_run({"-p", sim.child.pty, "-o", "shot.pbm"}, dir.path);
  close(holder);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rz31grab: " + sim.child.pty + ": in use by another program\n");
  EXPECT_TRUE(listing(dir.path).empty());
}

// The port is a binding as dorvas --com1 takes it, and its cable jumpers reach the line: a pty
// reads as a connected cable, so DSR held off shows, as the line's own words.
TEST(Rz31grab, CableJumpersFollowThePort) {
  TempDir dir;
  Sim sim("none");
  ChildRun r = grab_run({"-p", sim.child.pty + ",dsr=on", "-o", "shot.pbm"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get_file(dir.path + "/shot.pbm"), expected_pbm);
  r = grab_run({"-p", sim.child.pty + ",dsr=off", "-o", "other.pbm"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "rz31grab: " + sim.child.pty + ",dsr=off: cable not connected (data set ready is off)\n");
  EXPECT_EQ(listing(dir.path), std::vector<std::string>{"shot.pbm"});
}

TEST(Rz31grab, CountWithANumberedNameMakesEachFile) {
  TempDir dir;
  Sim sim("none");
  const ChildRun r = grab_run({"-p", sim.child.pty, "--count", "3", "-o", "shot-%02d.pbm"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names = listing(dir.path);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"shot-01.pbm", "shot-02.pbm", "shot-03.pbm"}));
  for (const std::string& n : names) EXPECT_EQ(get_file(dir.path + "/" + n), expected_pbm) << n;
}

TEST(Rz31grab, TheIntervalSpacesThePictures) {
  TempDir dir;
  Sim sim("none");
  const auto start = std::chrono::steady_clock::now();
  const ChildRun r =
      grab_run({"-p", sim.child.pty, "--count", "3", "--interval", "0.5", "-o", "s-%d.pbm"}, dir.path);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing(dir.path).size(), 3u);
  // Two pauses between three pictures.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  // None after the last: one picture with a long interval ends long before the interval would.
  const auto single_start = std::chrono::steady_clock::now();
  const ChildRun single = grab_run({"-p", sim.child.pty, "--interval", "60", "-o", "one.pbm"}, dir.path);
  EXPECT_EQ(single.status, 0) << single.err;
  EXPECT_LT(std::chrono::steady_clock::now() - single_start, std::chrono::seconds(30));
}

TEST(Rz31grab, StandardOutputAndTheTerminalText) {
  TempDir dir;
  Sim sim("none");
  ChildRun r = grab_run({"-p", sim.child.pty, "-o", "-", "-f", "pbm"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected_pbm);
  r = grab_run({"-p", sim.child.pty, "--count", "2"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string text = get_file(fixtures + "/tools/fixtures/lopsided.txt");
  EXPECT_EQ(r.out, text + "\n" + text);
}

// A reader that leaves early, as head does: rz31grab ends without a word, as a filter killed
// by SIGPIPE does.
TEST(Rz31grab, AReaderThatLeavesEndsItQuietly) {
  TempDir dir;
  Sim sim("none");
  const std::string line =
      "set -o pipefail; '" + std::string(RZ31GRAB) + "' -p '" + sim.child.pty + "' --count 50 | head -n 1";
  const ChildRun r = child_finish(child_spawn({"bash", "-c", line}, dir.path));
  EXPECT_EQ(r.status, 128 + SIGPIPE);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, get_file(fixtures + "/tools/fixtures/lopsided.txt").substr(0, r.out.size()));
  EXPECT_FALSE(r.out.empty());
}

TEST(Rz31grab, NoClobberKeepsAnExistingFile) {
  TempDir dir;
  Sim sim("none");
  put_file(dir.path + "/shot.pbm", "old");
  const ChildRun r = grab_run({"-p", sim.child.pty, "--no-clobber", "-o", "shot.pbm"}, dir.path);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "rz31grab: shot.pbm: File exists\n");
  EXPECT_EQ(get_file(dir.path + "/shot.pbm"), "old");
  // Without it the file is replaced whole.
  EXPECT_EQ(grab_run({"-p", sim.child.pty, "-o", "shot.pbm"}, dir.path).status, 0);
  EXPECT_EQ(get_file(dir.path + "/shot.pbm"), expected_pbm);
  EXPECT_EQ(listing(dir.path).size(), 1u);
}

// The temporary file of a write in progress, "" when there is none.
std::string temporary_in(const std::string& dir) {
  for (const std::string& n : listing(dir))
    if (n.rfind(".shot.pbm.", 0) == 0) return n;
  return "";
}

TEST(Rz31grab, ASigtermDuringTheWriteLeavesThePreviousFile) {
  TempDir dir;
  Sim sim("none");
  put_file(dir.path + "/shot.pbm", "the previous picture");
  // strace holds the write at the temporary file's mode change for two seconds: the file is
  // open and being written when the signal comes. (A sanitized build's leak check cannot run
  // under ptrace.)
  Child c = child_spawn(
      {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", "/dev/null", "-e", "trace=fchmod", "-e",
       "inject=fchmod:delay_exit=2000000", RZ31GRAB, "-p", sim.child.pty, "-o", "shot.pbm"},
      dir.path);
  ASSERT_TRUE(poll_until(10000, [&] { return !temporary_in(dir.path).empty(); }));
  // The tracee is strace's child.
  const std::string children =
      get_file("/proc/" + std::to_string(c.pid) + "/task/" + std::to_string(c.pid) + "/children");
  const pid_t grab_pid = std::atoi(children.c_str());
  ASSERT_GT(grab_pid, 0);
  kill(grab_pid, SIGTERM);
  const ChildRun r = child_finish(c);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;  // strace exits as its tracee did
  EXPECT_EQ(get_file(dir.path + "/shot.pbm"), "the previous picture");
  EXPECT_EQ(temporary_in(dir.path), "");
}

TEST(Rz31grab, BadValuesAreRefusedWithOneLine) {
  TempDir dir;
  put_file(dir.path + "/plain", "");
  ASSERT_EQ(mkdir((dir.path + "/pics.png").c_str(), 0755), 0);
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--scale", "0", "-o", "a.png"}, 2, "rz31grab: --scale: 0: wants a whole number from 1 to 100"},
      {{"--scale", "10000", "-o", "a.png"}, 2, "rz31grab: --scale: 10000: wants a whole number"},
      {{"--scale", "2", "-o", "a.pbm"}, 2, "rz31grab: --scale: sets the size of png pictures only"},
      {{"--count", "-1"}, 2, "rz31grab: --count: -1: wants a whole number, 0 or more"},
      {{"--interval", "-1"}, 2, "rz31grab: --interval: -1: wants seconds"},
      {{"--interval", "soon"}, 2, "rz31grab: --interval: soon: wants seconds"},
      {{"-o", "a-%d-%d.png"}, 2, "rz31grab: a-%d-%d.png: a file name takes one number field"},
      {{"-o", "a-%s.png"}, 2, "rz31grab: a-%s.png: a file name takes one number field"},
      {{"-o", "-"}, 2, "rz31grab: -o -: standard output needs --format"},
      {{"-o", "a.jpg"}, 2, "rz31grab: a.jpg: no picture format in its extension"},
      {{"--format", "jpg", "-o", "a.jpg"}, 2, "rz31grab: --format: jpg: not one of png, pbm, svg"},
      {{"--format", "png"}, 2, "rz31grab: --format: png needs a file"},
      {{"--watch"}, 2, "rz31grab: --watch: needs a terminal"},
      {{"--bogus"}, 2, "rz31grab: --bogus: unknown option"},
      {{"--port"}, 2, "rz31grab: --port: needs a value"},
      {{"/dev/ttyS0"}, 2, "rz31grab: /dev/ttyS0: unexpected argument"},
      {{"-o", "pics.png"}, 3, "rz31grab: pics.png: Is a directory"},
      {{"-o", "missing/a.png"}, 3, "rz31grab: missing/a.png: No such file or directory"},
      {{"-o", "plain/a.png"}, 3, "rz31grab: plain/a.png: Not a directory"},
      {{"--port", "/dev/does-not-exist"}, 1, "rz31grab: /dev/does-not-exist: No such file or directory"},
      {{"--port", "plain"}, 1, "rz31grab: plain: not a serial device"},
      {{"--port", "/dev/null"}, 1, "rz31grab: /dev/null: not a serial device"},
      {{"--port", "calc:plain"}, 1, "rz31grab: plain: "},
      {{"--port", "calc,dsr=maybe"}, 1, "rz31grab: calc,dsr=maybe: dsr takes on, off or line"},
      // Names and reasons with their control bytes escaped, not sent to the terminal.
      {{"--port", "/dev/\x1B[2Jtty"}, 1, "rz31grab: /dev/\\x1B[2Jtty: No such file or directory\n"},
      {{"--port", "calc:\x1B]0;title\x07"}, 1, "rz31grab: \\x1B]0;title\\x07: No such file or directory\n"},
      {{"--port", "calc", "-o",
        "gone/\x9B"
        "31m.png"},
       3,
       "rz31grab: gone/\\x9B31m.png: No such file or directory\n"},
      // A directory that takes no new files (sysfs refuses even root).
      {{"--port", "calc", "-o", "/sys/rz31grab-test.png"},
       3,
       "rz31grab: /sys/rz31grab-test.png: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const ChildRun r = grab_run(c.args, dir.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    // One line, and for a usage error the pointer to --help.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.status == 2 ? 2 : 1) << r.err;
    std::vector<std::string> names = listing(dir.path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"pics.png", "plain"}));
  }
}

}  // namespace
