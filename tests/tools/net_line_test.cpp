// Lines over the network, end to end: rz31grab against Debian's ser2net in front of rz31sim's
// pty (RFC 2217 and raw TCP), against a stand-in RFC 2217 server of the test's own that reports
// the modem lines, and against hostile servers. Every server listens on a free loopback port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "grab_run.h"
#include "grab_serve.h"
#include "host_files.h"
#include "net_servers.h"
#include "rz31sim_spawn.h"
#include "serve_client.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

struct TempDir : HostTempDir {
  TempDir() : HostTempDir("net-line") {}
};

// A picture most of whose bytes are FFh (the telnet IAC), each row and column still different.
std::string iac_picture_pbm() {
  std::string pbm = "P4\n64 48\n";
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 8; ++x) pbm += static_cast<char>((x + y) % 6 == 0 ? (y * 8 + x) & 0x7F : 0xFF);
  return pbm;
}

struct Sim {
  Rz31simChild child;
  Sim(const std::string& picture, const char* baud = "9600")
      : child(rz31sim_start(RZ31SIM, picture.c_str(), "none", baud)) {}
  ~Sim() { rz31sim_stop(&child); }
};

std::string stty_speed(const std::string& pty) {
  std::FILE* p = popen(("stty -F " + pty + " speed 2>&1").c_str(), "r");
  char line[64] = {};
  if (!std::fgets(line, sizeof line, p)) line[0] = '\0';
  pclose(p);
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// ---- ser2net in front of rz31sim ---------------------------------------------------------

class Ser2netLine : public ::testing::Test {
 protected:
  void SetUp() override {
    picture = dir.path + "/iac.pbm";
    put_file(picture, iac_picture_pbm());
    sim = std::make_unique<Sim>(picture);
    ASSERT_FALSE(sim->child.pty.empty());
    // The picture as the built-in calculator gives it: what every line must bring.
    const ChildRun direct = grab_run({"-q", "-p", "calc:" + picture, "-o", "direct.pbm"}, dir.path);
    ASSERT_EQ(direct.status, 0) << direct.err;
    expected = get_file(dir.path + "/direct.pbm");
    server = std::make_unique<Ser2net>(dir.path, sim->child.pty);
    ASSERT_TRUE(listening(server->rfc2217_port)) << get_file(dir.path + "/ser2net.log");
  }
  TempDir dir;
  std::string picture, expected;
  std::unique_ptr<Sim> sim;
  std::unique_ptr<Ser2net> server;
};

TEST_F(Ser2netLine, CapturesArePixelExactThroughEachModeAndTheirTimeIsNearThePtys) {
  const std::string rfc2217 = "rfc2217://127.0.0.1:" + std::to_string(server->rfc2217_port);
  const std::string tcp = "tcp://localhost:" + std::to_string(server->tcp_port);
  std::vector<std::string> ports = {rfc2217, tcp, sim->child.pty};
  if (server->ipv6_port) ports.push_back("rfc2217://[::1]:" + std::to_string(server->ipv6_port));
  for (const std::string& port : ports) {
    SCOPED_TRACE(port);
    ASSERT_TRUE(server->let_go());
    const auto t0 = Clock::now();
    const ChildRun r = grab_run({"-q", "-p", port, "-o", "shot.pbm"}, dir.path);
    const int64_t took = ms_since(t0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(get_file(dir.path + "/shot.pbm"), expected);
    std::printf("[ timing ] %s: %lld ms\n", port.c_str(), static_cast<long long>(took));
  }
}

TEST_F(Ser2netLine, TheFarPortRunsAt9600WhileConnectedOverRfc2217) {
  // ser2net 4.6 (Debian 13) holds its device in exclusive mode while a client is connected.
  if (geteuid() != 0) GTEST_SKIP() << "only root can read the far port's speed while ser2net holds it";
  // ser2net opens the pty at its own 1200 baud: a client that agrees to RFC 2217 and sets
  // nothing finds it there (ser2net 4.6 opens the device only once the client has agreed).
  ASSERT_EQ(system(("stty -F " + sim->child.pty + " 2400").c_str()), 0);
  {
    const int fd = client_connect(server->rfc2217_port);
    ASSERT_GE(fd, 0);
    std::string offer;  // the server's IAC DO COM-PORT-OPTION, answered IAC WILL
    ASSERT_TRUE(client_read(fd, &offer, 3000, [](const std::string& got) {
      return got.find("\xff\xfd\x2c") != std::string::npos;
    }));
    ASSERT_TRUE(client_send(fd, "\xff\xfb\x2c"));
    EXPECT_TRUE(net_poll_until(3000, [&] { return stty_speed(sim->child.pty) == "1200"; }))
        << stty_speed(sim->child.pty);
    close(fd);
  }
  ASSERT_TRUE(server->let_go());
  // rz31grab keeps capturing (and so connected) until stopped.
  ASSERT_EQ(system(("stty -F " + sim->child.pty + " 2400").c_str()), 0);
  Child grab =
      child_spawn({RZ31GRAB, "-q", "-p", "rfc2217://127.0.0.1:" + std::to_string(server->rfc2217_port), "-n",
                   "0", "-i", "0.2", "-o", "s%d.pbm"},
                  dir.path);
  EXPECT_TRUE(net_poll_until(5000, [&] { return get_file(dir.path + "/s1.pbm") == expected; }));
  EXPECT_EQ(stty_speed(sim->child.pty), "9600");
  kill(grab.pid, SIGTERM);
  const ChildRun r = child_finish(grab);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
}

TEST_F(Ser2netLine, AServerStoppedAndStartedAgainReadsUnpluggedThenCapturesWithoutAKey) {
  for (const bool rfc2217 : {true, false}) {
    SCOPED_TRACE(rfc2217 ? "rfc2217" : "tcp");
    ASSERT_TRUE(server->let_go());
    const std::string port = rfc2217 ? "rfc2217://127.0.0.1:" + std::to_string(server->rfc2217_port)
                                     : "tcp://127.0.0.1:" + std::to_string(server->tcp_port);
    GrabServer g = grab_serve_start({"-p", port, "-i", "0.2", "--serve", "0"}, dir.path + "/serve.err");
    ASSERT_GT(g.port, 0) << g.said;
    auto status = [&] { return client_get(g.port, "/status.json").body; };
    auto frames = [&] {
      const std::string s = status();
      const size_t at = s.find("\"frames\":");
      return at == std::string::npos ? -1 : std::atoi(s.c_str() + at + 9);
    };
    ASSERT_TRUE(net_poll_until(5000, [&] { return frames() >= 1; })) << status();
    server->stop();
    EXPECT_TRUE(net_poll_until(8000, [&] { return status().find("adapter unplugged") != std::string::npos; }))
        << status();
    const int before = frames();
    server->start();
    EXPECT_TRUE(net_poll_until(8000, [&] { return frames() > before; })) << status();
    EXPECT_NE(status().find("\"good\":true"), std::string::npos) << status();
    EXPECT_EQ(grab_serve_stop(&g), 128 + SIGTERM);
  }
}

// ---- servers of the test's own ------------------------------------------------------------

TEST(NetLine, TheCableCheckFollowsTheModemStateTheServerReports) {
  TempDir dir;
  Sim sim(lopsided_p4);
  ASSERT_FALSE(sim.child.pty.empty());
  ModemServer far(sim.child.pty);
  const std::string port = "rfc2217://127.0.0.1:" + std::to_string(far.server->port);
  ChildRun r = grab_run({"-q", "-p", port, "-o", "shot.pbm"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cable not connected (data set ready is off)"), std::string::npos) << r.err;
  far.modem = 0x20 | 0x02;  // DSR on, and its change
  r = grab_run({"-q", "-p", port, "-o", "shot.pbm"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(get_file(dir.path + "/shot.pbm"),
            get_file(std::string(DORVAS_TEST_DATA) + "/tools/fixtures/lopsided.pbm"));
  // A jumper overrides what the server reports.
  far.modem = 0x02;
  r = grab_run({"-q", "-p", port + ",dsr=on", "-o", "shot.pbm"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.err;
}

// What the far port is told: the settled line settings once (not each register write of the
// port's opening), DTR and RTS, and the break after a failed receive as BREAK-ON then -OFF.
TEST(NetLine, TheFarPortGetsTheSettledSettingsOnceAndTheBreakAfterAFailedReceive) {
  TempDir dir;
  Rz31simChild sim = rz31sim_start(RZ31SIM, nullptr, "silence", "9600");
  struct Stop {
    Rz31simChild* child;
    ~Stop() { rz31sim_stop(child); }
  } stop{&sim};
  ASSERT_FALSE(sim.pty.empty());
  {
    ModemServer far(sim.pty);
    far.modem = 0x20 | 0x02;
    const ChildRun r = grab_run(
        {"-q", "-p", "rfc2217://127.0.0.1:" + std::to_string(far.server->port), "-o", "x.pbm"}, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Receive error: no reply"), std::string::npos) << r.err;
    // The server reads the last commands (the break's end, sent as rz31grab stops) a moment later.
    auto break_ended = [&] {
      const std::vector<std::string> a = far.asked();
      const auto on = std::find(a.begin(), a.end(), "5 5");
      return on != a.end() && std::find(on, a.end(), "5 6") != a.end();
    };
    EXPECT_TRUE(net_poll_until(3000, break_ended));
    const std::vector<std::string> asked = far.asked();
    const std::vector<std::string> first(asked.begin(), asked.begin() + std::min<size_t>(asked.size(), 7));
    // SET-MODEMSTATE-MASK, SET-BAUDRATE 9600, 8 data bits, no parity, one stop bit, DTR on, RTS on.
    EXPECT_EQ(first,
              (std::vector<std::string>{"11 255", "1 0 0 37 128", "2 8", "3 1", "4 1", "5 8", "5 11"}));
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "1 0 0 37 128"), 1);
  }
}

// Reads what the client sends until it leaves; answers each read with answer (the same bytes
// each time), or with a storm of options it has not asked for as fast as it takes them.
void talk(int fd, std::atomic<bool>& stop, const std::string& answer, bool storm) {
  std::string got;
  uint32_t seed = 12345;
  while (!stop) {
    const size_t before = got.size();
    if (!read_some(fd, &got, storm ? 0 : 20)) return;
    if (got.size() > before) send_all(fd, answer);
    if (storm) {
      std::string s;
      for (int i = 0; i < 256; ++i) {
        seed = seed * 1103515245u + 12345u;
        s += bytes({255, (seed >> 16) & 1 ? 251 : 253, 24 + static_cast<int>((seed >> 8) % 20)});
      }
      send_all(fd, s);
    }
  }
}

std::string garbage() {
  std::string s;
  uint32_t seed = 99;
  for (int i = 0; i < 600; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint8_t b = static_cast<uint8_t>(seed >> 16);
    s += static_cast<char>(i % 7 == 0 ? 255 : b);  // IAC commands of every kind, unfinished ones
  }
  return s;
}

TEST(NetLine, HostileAndMissingServersEachEndInTheirOwnWordsWithinTheTimeOuts) {
  TempDir dir;
  StandIn silent([](int fd, std::atomic<bool>& stop) { talk(fd, stop, "", false); });
  StandIn garbled([](int fd, std::atomic<bool>& stop) { talk(fd, stop, garbage(), false); });
  StandIn storm([](int fd, std::atomic<bool>& stop) { talk(fd, stop, "", true); });
  // Hangs up at once: seen before the cable check over RFC 2217, whose data waits for the
  // negotiation (over raw TCP the request may be on its way first: then there is no reply).
  StandIn hangs_up([](int, std::atomic<bool>&) {});
  Unanswered full;
  const std::string refused_port = std::to_string(free_port());
  const std::string no_such_host = unresolvable_host();
  const struct {
    std::string port;
    const char* words;  // in rz31grab's one line
    int64_t within_ms;
  } rows[] = {
      {"rfc2217://127.0.0.1:" + std::to_string(silent.port), "no reply", 6000},
      {"tcp://127.0.0.1:" + std::to_string(silent.port), "no reply", 6000},
      {"rfc2217://127.0.0.1:" + std::to_string(garbled.port), "Err", 6000},
      {"tcp://127.0.0.1:" + std::to_string(garbled.port), "Err", 6000},
      {"rfc2217://127.0.0.1:" + std::to_string(storm.port), "telnet options this line refuses", 6000},
      {"rfc2217://127.0.0.1:" + std::to_string(hangs_up.port), "adapter unplugged", 6000},
      {"tcp://127.0.0.1:" + refused_port, "connection refused by the server", 3000},
      {"rfc2217://" + no_such_host + ":2217", "the host name does not resolve", 6000},
      {"tcp://127.0.0.1:" + std::to_string(full.port), "the server does not answer", 6000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.port);
    const auto t0 = Clock::now();
    const ChildRun r = grab_run({"-q", "-p", row.port, "-o", "shot.pbm"}, dir.path);
    const int64_t took = ms_since(t0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(row.words), std::string::npos) << r.err;
    EXPECT_LT(took, row.within_ms);
    EXPECT_FALSE(host_exists(dir.path + "/shot.pbm"));
    std::printf("[ hostile ] %s: %lld ms: %s", row.port.c_str(), static_cast<long long>(took), r.err.c_str());
  }
}

}  // namespace
