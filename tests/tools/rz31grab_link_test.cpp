// rz31grab's link against a calculator the test plays on a pty of its own, so it knows when
// each byte went and when each request came: the request waits for a quiet line (a calculator
// still sending the rest of a reply cut off by an earlier run, as a USB adapter delivers it in
// bursts with 16 ms gaps, is waited out for two whole timer ticks after its last byte, and
// every capture after it is good), and the link rests while --watch is paused or --serve has
// had no client for 10 s.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "calc/calc.h"
#include "e2e/tmux_session.h"
#include "fixtures.h"
#include "grab_run.h"
#include "grab_serve.h"
#include "host_files.h"
#include "serve_client.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string fixtures = DORVAS_TEST_DATA;
constexpr double tick_s = 65536 / 1193182.0;

struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[128];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) == 0) path = name;
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// The calculator's side: a stream of 16-byte bursts 16 ms apart for stream_s (the rest of a
// reply nobody reads any more), then an answer to every request, each in one burst.
struct Calculator {
  Calc calc{};
  double stream_s = 0;
  Clock::time_point last_stream_byte{};
  Clock::time_point first_request{};
  bool requested = false;
  std::atomic<int> requests{0};
  std::atomic<bool> stop{false};

  void run(int fd, Clock::time_point start) {
    uint8_t noise[16];
    for (uint8_t& b : noise) b = 0x55;
    Clock::time_point next_burst = start;
    const Clock::time_point stream_end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stream_s));
    while (!stop) {
      const Clock::time_point now = Clock::now();
      if (now < stream_end && now >= next_burst) {
        if (write(fd, noise, sizeof noise) == static_cast<ssize_t>(sizeof noise))
          last_stream_byte = Clock::now();
        next_burst += std::chrono::milliseconds(16);
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2) <= 0 || !(p.revents & POLLIN)) continue;
      uint8_t got[64];
      const ssize_t n = read(fd, got, sizeof got);
      for (ssize_t i = 0; i < n; ++i) {
        const int before = calc.requests;
        calc_heard(&calc, got[i]);
        if (calc.requests != before && !requested) {
          first_request = Clock::now();
          requested = true;
        }
        requests = calc.requests;
      }
      uint8_t reply[calc_reply_max];
      int len = 0;
      uint8_t b = 0, errors = 0;
      uint64_t gap = 0;
      while (len < calc_reply_max && calc_next(&calc, &b, &gap, &errors)) reply[len++] = b;
      if (len > 0 && write(fd, reply, static_cast<size_t>(len)) != len) return;
    }
  }
};

// A calculator showing the demo graph on a pty of its own, answering from a thread of its
// own until the end of the scope.
struct LiveCalculator {
  Pty pty;
  Calculator calculator;
  std::thread peer;
  LiveCalculator() {
    uint8_t picture[calc_picture_bytes];
    calc_demo_picture(picture);
    calc_init(&calculator.calc, picture, CalcFault::none);
    if (!pty.path.empty()) peer = std::thread([this] { calculator.run(pty.master, Clock::now()); });
  }
  ~LiveCalculator() {
    calculator.stop = true;
    if (peer.joinable()) peer.join();
  }
  int requests() const { return calculator.requests; }
};

TEST(Rz31grabLink, ALineStillTalkingIsWaitedOutAndEveryCaptureIsGood) {
  const struct {
    const char* name;
    double stream_s;  // the line talks this long from rz31grab's start
    int count;
  } cases[] = {{"a quiet line", 0, 1}, {"the rest of a cut-off reply, then three captures", 0.6, 3}};
  HostTempDir dir("rz31grab-quiet");
  uint8_t picture[calc_picture_bytes];
  std::string why;
  ASSERT_EQ(calc_load_picture(lopsided_p1.c_str(), picture, &why), 0) << why;
  const std::string expected = get_file(fixtures + "/tools/fixtures/lopsided.pbm");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    Calculator calculator;
    calc_init(&calculator.calc, picture, CalcFault::none);
    calculator.stream_s = c.stream_s;
    const Clock::time_point start = Clock::now();
    std::thread peer([&] { calculator.run(pty.master, start); });
    const std::string out = dir.path + "/shot%d.pbm";
    const ChildRun r =
        grab_run({"--port", pty.path, "--count", std::to_string(c.count), "-o", out}, dir.path);
    calculator.stop = true;
    peer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(calculator.calc.requests, c.count);
    for (int n = 1; n <= c.count; ++n)
      EXPECT_EQ(get_file(dir.path + "/shot" + std::to_string(n) + ".pbm"), expected);
    ASSERT_TRUE(calculator.requested);
    if (c.stream_s > 0) {
      const double quiet_s =
          std::chrono::duration<double>(calculator.first_request - calculator.last_stream_byte).count();
      EXPECT_GE(quiet_s, tick_s) << "the request went " << quiet_s << " s after the stream's last byte";
    }
  }
}

// Paused, --watch wants no pictures and nothing else does: the link rests (no request while
// paused, beyond the one under way); on space the next picture comes within a capture's time.
TEST(Rz31grabLink, APausedWatchRestsTheLinkUntilSpace) {
  HostTempDir dir("rz31grab-rest");
  LiveCalculator calc;
  ASSERT_FALSE(calc.pty.path.empty());
  TmuxSession t(dir.path);
  ASSERT_TRUE(
      t.start(TmuxSession::quote(RZ31GRAB) + " --watch -p " + TmuxSession::quote(calc.pty.path), dir.path));
  EXPECT_TRUE(TmuxSession::poll(10000, [&] { return calc.requests() >= 2; }));
  t.keys("Space");
  EXPECT_TRUE(t.wait_for("paused"));
  const int at_pause = calc.requests();
  // Nothing to wait for here: a link that went on would ask three or four times meanwhile.
  EXPECT_FALSE(TmuxSession::poll(1500, [&] { return calc.requests() > at_pause + 1; }));
  const int rested = calc.requests();
  t.keys("Space");
  const Clock::time_point on = Clock::now();
  EXPECT_TRUE(TmuxSession::poll(3000, [&] { return calc.requests() > rested; }));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - on).count(), 0.5);
  t.keys("q", true);
  t.wait_exit();
}

// --serve with nobody asking for 10 s rests the link; a client's request wakes it, and the
// next picture is asked for at once.
TEST(Rz31grabLink, AServerWithoutClientsRestsTheLinkUntilOneAsks) {
  HostTempDir dir("rz31grab-serve-rest");
  LiveCalculator calc;
  ASSERT_FALSE(calc.pty.path.empty());
  GrabServer g = grab_serve_start({"-p", calc.pty.path, "--serve", "127.0.0.1:0"}, dir.path + "/err");
  ASSERT_GT(g.port, 0) << g.said;
  EXPECT_TRUE(TmuxSession::poll(5000, [&] { return calc.requests() >= 2; }));
  // Within 10 s and a capture of the start, the requests stop.
  int last = calc.requests();
  Clock::time_point changed = Clock::now();
  const bool rested = TmuxSession::poll(16000, [&] {
    if (calc.requests() != last) {
      last = calc.requests();
      changed = Clock::now();
    }
    return Clock::now() - changed > std::chrono::milliseconds(1500);
  });
  EXPECT_TRUE(rested);
  const int resting = calc.requests();
  const Clock::time_point asked = Clock::now();
  EXPECT_EQ(client_get(g.port, "/status.json").status, 200);
  EXPECT_TRUE(TmuxSession::poll(3000, [&] { return calc.requests() > resting; }));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - asked).count(), 0.5);
  EXPECT_EQ(grab_serve_stop(&g), 128 + SIGTERM);
}

}  // namespace
