// dorvas on a line over the network, in a real terminal: a capture through ser2net's RFC 2217
// printed and Done, and the cable check following the modem state a stand-in server reports
// (the cable box while DSR is off, then a good capture once it is on, with no restart).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures.h"
#include "host_files.h"
#include "net_servers.h"
#include "rz31sim_spawn.h"
#include "tmux_session.h"

namespace {

class NetCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.empty());
    mkdir((root + "/.tmux").c_str(), 0700);
    calc = rz31sim_start(RZ31SIM, lopsided_p4.c_str(), "none", "9600");
    ASSERT_FALSE(calc.pty.empty());
  }
  void TearDown() override {
    term.reset();
    server.reset();
    modem.reset();
    rz31sim_stop(&calc);
  }

  void start(const std::string& com1, int rows = 25) {
    term = std::make_unique<TmuxSession>(root + "/.tmux");
    ASSERT_TRUE(term->start(TmuxSession::quote(DORVAS_BIN) + " --com1 " + TmuxSession::quote(com1) +
                                " --lpt1 " + TmuxSession::quote(root + "/print.out") + " --program-file none",
                            root, 80, rows));
    ASSERT_TRUE(term->wait_for("F10-Exit")) << term->screen();
  }

  // Copy Display to the small printer: true when its list opened, false when a box came instead.
  bool open_copy_display() {
    for (int i = 0; i < 20 && !term->wait_for(" to EPS File ", 500); ++i) term->keys("c", true);
    term->keys("s", true);
    return TmuxSession::poll(10000,
                             [&] {
                               const std::string s = term->screen();
                               return s.find("Name     Type    Status") != std::string::npos ||
                                      s.find("Interface cable") != std::string::npos;
                             }) &&
           term->screen().find("Name     Type    Status") != std::string::npos;
  }

  // C until a capture begins, then its final status.
  void copy_is_done() {
    for (int i = 0; i < 5 && !term->wait_for("COPYDISP", 3000); ++i) term->keys("c", true);
    EXPECT_TRUE(term->wait_for("COPYDISP SMALL   Done", 10000)) << term->screen();
  }

  const HostTempDir temp{"dorvas-net"};
  const std::string root = temp.path;
  Rz31simChild calc;
  std::unique_ptr<Ser2net> server;
  std::unique_ptr<ModemServer> modem;
  std::unique_ptr<TmuxSession> term;
};

TEST_F(NetCopy, ACaptureThroughSer2netOverRfc2217IsPrintedAndDone) {
  server = std::make_unique<Ser2net>(root, calc.pty);
  ASSERT_TRUE(listening(server->rfc2217_port)) << get_file(root + "/ser2net.log");
  start("rfc2217://127.0.0.1:" + std::to_string(server->rfc2217_port));
  ASSERT_TRUE(open_copy_display()) << term->screen();
  copy_is_done();
  EXPECT_TRUE(net_poll_until(5000, [&] { return get_file(root + "/print.out").size() > 100; }));
}

TEST_F(NetCopy, TheCableBoxFollowsTheServersDsrThenACaptureIsDone) {
  modem = std::make_unique<ModemServer>(calc.pty);  // DSR off
  start("rfc2217://127.0.0.1:" + std::to_string(modem->server->port));
  EXPECT_FALSE(open_copy_display());
  EXPECT_TRUE(term->wait_for("Interface cable is not properly")) << term->screen();
  modem->modem = 0x20 | 0x02;  // DSR on, and its change
  term->keys("Space");
  ASSERT_TRUE(term->wait_gone("Interface cable is not properly")) << term->screen();
  ASSERT_TRUE(open_copy_display()) << term->screen();
  copy_is_done();
}

// A server that refuses, a name that does not resolve, a server that never answers: each is
// the cable box at Copy Display (the line never came up), with its own words on the notice
// row and again on standard error after exit; --show-machine says the same beforehand.
TEST_F(NetCopy, EachMissingServerHasItsOwnWordsOnTheNoticeRowAndAfterExit) {
  Unanswered unanswered;
  const struct {
    std::string com1, words;
  } rows[] = {
      {"tcp://127.0.0.1:" + std::to_string(free_port()), "connection refused by the server"},
      {"rfc2217://" + unresolvable_host() + ":2217", "the host name does not resolve"},
      {"tcp://127.0.0.1:" + std::to_string(unanswered.port),
       "the server does not answer (no connection within 3 s)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.com1);
    std::FILE* p = popen((std::string(DORVAS_BIN) + " --show-machine --com1 '" + r.com1 + "'").c_str(), "r");
    std::string shown;
    for (char buf[512]; std::fgets(buf, sizeof buf, p);) shown += buf;
    pclose(p);
    EXPECT_NE(shown.find("# command line, " + r.words), std::string::npos) << shown;
    start(r.com1, 26);
    EXPECT_FALSE(open_copy_display());
    EXPECT_TRUE(term->wait_for("Interface cable is not properly")) << term->screen();
    // The notice row keeps the reason whole (a long name is shortened in the middle).
    EXPECT_TRUE(term->wait_for(r.words, 6000)) << term->screen();
    for (int i = 0; i < 20 && !term->wait_for("F3-CopyDisp", 500); ++i) term->keys("Escape");
    for (int i = 0; i < 20 && !term->wait_for(" Yes ", 500); ++i) term->keys("x", true);
    term->keys("y", true);
    EXPECT_EQ(term->wait_exit(), 0) << term->err();
    EXPECT_NE(term->err().find("dorvas: COM1 " + r.com1 + ": " + r.words), std::string::npos) << term->err();
  }
}

}  // namespace
