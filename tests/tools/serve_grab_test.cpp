// rz31grab --serve as a whole: the pictures it serves are the bytes rz31grab -o writes for the
// same calculator (the TIFF and EPS too), and a --serve that cannot be used is a usage error
// with one line.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "grab.h"
#include "grab_run.h"
#include "grab_serve.h"
#include "host_files.h"
#include "serve_client.h"

namespace {

// The server and each -o run get this same port argument, so both picture one calculator and their
// output can be compared byte for byte.
const std::string lopsided_port = "calc:" + lopsided_p4;

// The target's answer once it is 200 (the first capture has come), or the last within 5 s.
ClientReply get_once_served(int port, const std::string& target) {
  ClientReply served;
  // A reply starts with status 0, so at least one request is made. A refused connection (0) and a
  // 503 are both tried again after 20 ms, and so is any other status, so a wrong path costs the
  // whole 5 s. The deadline is checked between requests: one begun just before it still has
  // client_get's own 5 s.
  for (const int64_t until = client_now_ms() + 5000; served.status != 200 && client_now_ms() < until;
       usleep(20000))
    served = client_get(port, target);
  return served;
}

// Holds the one server a test starts and the directory its files go to. The tests assign grab
// themselves, and TearDown stops it even when an ASSERT has left the test early, so no child
// outlives its test.
class ServeGrabTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  void TearDown() override { grab_serve_stop(&grab); }
  // Must stay above dir: members are initialised in the order they are declared, and dir copies
  // temp.path.
  const HostTempDir temp{"rz31-serve"};
  const std::string dir = temp.path;
  GrabServer grab;
};

TEST_F(ServeGrabTest, PicturesAreTheBytesThatDashOWrites) {
  // Port 0 lets the system choose a free port, so tests running side by side do not collide;
  // grab.port is then the one to ask.
  grab = grab_serve_start({"--port", lopsided_port, "--serve", "0"}, dir + "/serve.err");
  ASSERT_GT(grab.port, 0) << grab.said;
  struct Case {
    const char* target;
    std::vector<std::string> args;
    const char* format;
  } cases[] = {
      {"/latest.png", {"--format", "png"}, "png"},
      {"/latest.png?scale=1", {"--format", "png", "--scale", "1"}, "png"},
      {"/latest.png?scale=7", {"--format", "png", "--scale", "7"}, "png"},
      {"/latest.svg", {"--format", "svg"}, "svg"},
      {"/latest.pbm", {"--format", "pbm"}, "pbm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const ClientReply served = get_once_served(grab.port, c.target);
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(served.header("content-type"), grab_format_named(c.format)->media_type);
    // With -o - the picture comes on standard output, so written.out is compared directly and no
    // file is needed.
    std::vector<std::string> args{"--port", lopsided_port, "-o", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildRun written = grab_run(args, dir);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(served.body, written.out);
  }
  const ClientReply status = client_get(grab.port, "/status.json");
  EXPECT_NE(status.body.find("\"port\":\"" + lopsided_port + "\""), std::string::npos) << status.body;
  EXPECT_NE(status.body.find("\"good\":true"), std::string::npos) << status.body;
  // 128 + 15 = 143, the shell's way of telling an end by SIGTERM. The stop is made here to check
  // that status; TearDown then calls it again on the same grab.
  EXPECT_EQ(grab_serve_stop(&grab), 128 + SIGTERM);
}

// The full-screen program's files: /latest.tif is what -o latest.tif writes and /latest.eps
// what -o LATEST.EPS writes, but for the date line (each file is dated when it is made); both
// are tagged and answer HEAD and If-None-Match as the other pictures do.
TEST_F(ServeGrabTest, TifAndEpsAreTheFilesThatDashOWrites) {
  grab = grab_serve_start({"--port", lopsided_port, "--serve", "0"}, dir + "/serve.err");
  ASSERT_GT(grab.port, 0) << grab.said;
  // The title begins at byte 87 and takes 21 characters, so it ends at 108; two more bytes bring
  // the date line to 110. Its 30 characters are the 16 of the label and 14 of date and time.
  constexpr size_t date_line_at = 110, date_line_chars = 30;  // "%%CreationDate: MM/DD/YY HH:MM"
  struct Case {
    const char* target;
    const char* file;
    const char* media_type;
  } cases[] = {
      {"/latest.tif", "latest.tif", "image/tiff"},
      {"/latest.eps", "LATEST.EPS", "application/postscript"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const ClientReply served = get_once_served(grab.port, c.target);
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(served.header("content-type"), c.media_type);
    const ChildRun written = grab_run({"--port", lopsided_port, "-o", dir + "/" + c.file}, dir);
    ASSERT_EQ(written.status, 0) << written.err;
    std::string file = get_file(dir + "/" + c.file), body = served.body;
    ASSERT_FALSE(file.empty());
    if (std::string(c.file).ends_with(".EPS")) {
      EXPECT_EQ(body.substr(87, 21), "%%Title: LATEST.EPS  ");
      EXPECT_EQ(body.compare(date_line_at, 16, "%%CreationDate: "), 0);
      // Both copies get 30 dashes for 30 characters, so nothing after them moves and the
      // comparison below still covers every other byte. Without this a minute passing between the
      // two captures would fail the test.
      for (std::string* s : {&file, &body}) s->replace(date_line_at, date_line_chars, date_line_chars, '-');
    }
    EXPECT_EQ(body, file);

    const std::string etag = served.header("etag");
    EXPECT_FALSE(etag.empty());
    EXPECT_EQ(served.header("cache-control"), "no-cache");
    const ClientReply head = client_get(grab.port, c.target, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("etag"), etag);
    EXPECT_EQ(head.body, "");
    // The extra header must bring its own line end, because client_get puts "Connection: close"
    // straight after it. The tag goes back with its quotes, just as it was received.
    const ClientReply again = client_get(grab.port, c.target, "GET", "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
  }
}

TEST_F(ServeGrabTest, AServeThatCannotBeUsedIsAUsageError) {
  // Takes a port for the "Address already in use" row: a's port is 0, so bind picks a free one,
  // and getsockname reads which. The socket stays open until every row has run.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(holder, 1);
  getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string taken = std::to_string(ntohs(a.sin_port));
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--serve", "http"}, "rz31grab: --serve http: the port is a number from 0 to 65535\n"},
      {{"--serve", "70000"}, "rz31grab: --serve 70000: the port is a number from 0 to 65535\n"},
      {{"--serve", "example.org:80"},
       "rz31grab: --serve example.org:80: the address is a numeric IPv4 or [IPv6] address\n"},
      {{"--serve", taken}, "rz31grab: --serve: 127.0.0.1 port " + taken + ": Address already in use\n"},
      {{"--serve", "8080", "-o", "x.png"}, "rz31grab: --serve: shows the pictures; -o cannot go with it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args{"--port", lopsided_port};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ChildRun r = grab_run(args, dir);
    EXPECT_EQ(r.status, grab_exit_usage);
    // Compares the first line only, its newline included. Without any newline, npos + 1 wraps to 0
    // and the text is empty, which matches no row.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.says);
  }
  close(holder);
}

}  // namespace
