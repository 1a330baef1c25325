// rz31grab --record against rz31sim on a pty at 9600 baud, the files read back by giflib and
// libwebp's own decoders: six alternating replies give six frames, each pixel-exact and shown
// for about one reply's time; a steady screen gives one frame; a SIGTERM, or a calculator
// that goes away, in the middle of an endless recording leaves a whole, playable file; the
// refusals come before the line is touched.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "animation_read.h"
#include "fixtures.h"
#include "grab_run.h"
#include "host_files.h"
#include "rz31sim_spawn.h"

namespace {

constexpr int reply_ms = 410;  // 394 bytes of ten bits at 9600 baud

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct TempDir : HostTempDir {
  TempDir() : HostTempDir("rz31grab-record") {}
};

// The lopsided picture, every row and column different, and its negative: 1 a dark pixel.
std::vector<uint8_t> pixels(bool negative) {
  const std::string& raw = lopsided_bytes();
  std::vector<uint8_t> dark(64 * 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool on = (static_cast<uint8_t>(raw[static_cast<size_t>(y * 8 + x / 8)]) >> (7 - x % 8)) & 1;
      dark[static_cast<size_t>(y * 64 + x)] = on != negative ? 1 : 0;
    }
  return dark;
}

// Whether a frame of the default scale (4) shows the picture.
bool shows(const Animation& a, const ShownFrame& f, const std::vector<uint8_t>& picture) {
  if (a.width != 256 || a.height != 192) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (f.dark[static_cast<size_t>(y * a.width + x)] != picture[static_cast<size_t>(y / 4 * 64 + x / 4)])
        return false;
  return true;
}

struct Sim {
  Rz31simChild child;
  explicit Sim(const std::string& alternate)
      : child(rz31sim_start(RZ31SIM, lopsided_raw.c_str(), "none", "9600",
                            alternate.empty() ? nullptr : alternate.c_str())) {}
  ~Sim() { rz31sim_stop(&child); }
};

bool any_temporary(const std::string& dir) {
  for (const std::string& n : listing(dir))
    if (n[0] == '.') return true;
  return false;
}

const char* const formats[] = {"gif", "webp"};

TEST(Rz31grabRecord, SixAlternatingRepliesAreSixFramesOfAReplyEach) {
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    TempDir dir;
    Sim sim(put_lopsided_negative(dir.path));
    ASSERT_FALSE(sim.child.pty.empty());
    const std::string name = std::string("lesson.") + format;
    const int64_t started_ms = now_ms();
    const ChildRun r = grab_run({"-p", sim.child.pty, "--record", name, "--count", "6"}, dir.path);
    const int64_t run_ms = now_ms() - started_ms;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Animation a = read_animation(format, get_file(dir.path + "/" + name));
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.loops);
    ASSERT_EQ(a.frames.size(), 6u);
    const std::vector<uint8_t> first = pixels(false), second = pixels(true);
    for (size_t i = 0; i < a.frames.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(shows(a, a.frames[i], i % 2 ? second : first));
      // No reply comes sooner than the wire takes it; a loaded machine may take longer.
      EXPECT_GE(a.frames[i].ms, reply_ms - 30);
      EXPECT_LE(a.frames[i].ms, 4 * reply_ms);
    }
    EXPECT_LE(a.total_ms(), run_ms);  // the real time of the captures, no more
    EXPECT_FALSE(any_temporary(dir.path));
  }
}

TEST(Rz31grabRecord, ASteadyScreenIsOneFrameForTheWholeTime) {
  TempDir dir;
  Sim sim("");
  ASSERT_FALSE(sim.child.pty.empty());
  const ChildRun r =
      grab_run({"-p", sim.child.pty, "--record", "steady.gif", "--duration", "2", "--once"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  const Animation a = read_gif(get_file(dir.path + "/steady.gif"));
  ASSERT_TRUE(a.ok);
  EXPECT_FALSE(a.loops);
  ASSERT_EQ(a.frames.size(), 1u);
  EXPECT_TRUE(shows(a, a.frames[0], pixels(false)));
  EXPECT_GE(a.frames[0].ms, 1990);
  EXPECT_LE(a.frames[0].ms, 2010);
}

// An endless recording ended from outside: by a SIGTERM, or by the calculator falling silent
// (rz31sim stopped: not a byte more within the link's time-out). The pty stays rz31sim's, so
// no other program's pty comes under its name while the recording tries the line again.
TEST(Rz31grabRecord, AnEndlessRecordingEndedFromOutsideIsWholeAndPlayable) {
  for (const char* format : formats) {
    for (const bool sigterm : {true, false}) {
      SCOPED_TRACE(std::string(format) + (sigterm ? " SIGTERM" : " line gone"));
      TempDir dir;
      Sim sim(put_lopsided_negative(dir.path));
      ASSERT_FALSE(sim.child.pty.empty());
      const std::string name = std::string("endless.") + format;
      Child c = child_spawn({RZ31GRAB, "-p", sim.child.pty, "--record", name}, dir.path);
      // Four replies or more: the temporary has been written to (GIF), or time went by (WebP).
      std::this_thread::sleep_for(std::chrono::milliseconds(4 * reply_ms + 200));
      kill(sigterm ? c.pid : sim.child.pid, sigterm ? SIGTERM : SIGSTOP);
      const ChildRun r = child_finish(c);
      if (!sigterm) kill(sim.child.pid, SIGCONT);
      EXPECT_EQ(r.status, sigterm ? 128 + SIGTERM : 1) << r.err;
      if (!sigterm) {
        EXPECT_NE(r.err.find("rz31grab: " + sim.child.pty + ": Receive error: "), std::string::npos) << r.err;
      }
      const Animation a = read_animation(format, get_file(dir.path + "/" + name));
      ASSERT_TRUE(a.ok);
      ASSERT_GE(a.frames.size(), 3u);
      for (size_t i = 0; i < a.frames.size(); ++i) EXPECT_TRUE(shows(a, a.frames[i], pixels(i % 2 == 1)));
      EXPECT_FALSE(any_temporary(dir.path));
    }
  }
}

TEST(Rz31grabRecord, RefusalsComeBeforeTheLineIsTouched) {
  TempDir dir;
  put_file(dir.path + "/kept.gif", "kept");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--record", "a.png"},
       2,
       "rz31grab: a.png: no animation format in its extension: give --format (gif, webp)"},
      {{"--record", "a.gif", "--format", "png"},
       2,
       "rz31grab: --format: png is a still picture; --record takes gif, webp"},
      {{"--record", "a.gif", "-o", "b.png"},
       2,
       "rz31grab: --record: writes its own file; -o cannot go with it"},
      {{"-o", "a.webp"}, 2, "rz31grab: a.webp: an animation: give --record a.webp"},
      {{"--format", "gif", "-o", "a.x"}, 2, "rz31grab: --format: gif is an animation: give --record FILE"},
      {{"--duration", "5", "-o", "a.png"}, 2, "rz31grab: --duration: goes with --record"},
      {{"--once"}, 2, "rz31grab: --once: goes with --record"},
      {{"--record", "a.gif", "--duration", "0"}, 2, "rz31grab: --duration: 0: wants seconds"},
      {{"--record", "a.gif", "--scale", "17"}, 2, "rz31grab: --scale: 17: a recording takes 1 to 16"},
      {{"--record", "a.gif", "--speed", "1000"},
       2,
       "rz31grab: --speed: 1000: wants a factor from 0.01 to 100"},
      {{"--record", "kept.gif", "--no-clobber", "-p", "calc"}, 3, "rz31grab: kept.gif: File exists"},
      {{"--record", "missing/a.gif", "-p", "calc"}, 3, "rz31grab: missing/a.gif: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const ChildRun r = grab_run(c.args, dir.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
  }
  EXPECT_EQ(get_file(dir.path + "/kept.gif"), "kept");
  EXPECT_FALSE(any_temporary(dir.path));
}

}  // namespace
