// The web server of rz31grab --serve, in-process, against a publisher that stands in for the
// capture loop: paths and types, methods, limits, time-outs, ETags, events, and a thousand
// dropped connections.
#include <dirent.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_files.h"
#include "serve.h"
#include "serve_client.h"

namespace {

// Encoders that show what they were asked for: the format, the scale and the picture.
bool stub_png(const uint8_t* picture, int scale, std::string* out) {
  *out += "PNG" + std::to_string(scale) + ":" + std::string(reinterpret_cast<const char*>(picture), 384);
  // At scale 64 this adds 64 * 4096 = 262144 bytes, enough to overfill a slow client's buffers.
  // The range test counts on the exact size: 6 for "PNG64:", 384 for the picture, and these.
  out->append(static_cast<size_t>(scale) * 4096, 'x');  // a large picture at a large scale
  return true;
}
// Shows only the picture's first byte, so two pictures that differ further on give the same SVG
// text; tests that compare whole pictures use the PBM.
bool stub_svg(const uint8_t* picture, std::string* out) {
  *out += "<svg>" + std::to_string(picture[0]) + "</svg>";
  return true;
}
// The header is 9 bytes (3 and 6) and the picture 64 * 48 / 8 = 384, so a PBM body is 393 bytes,
// the length HttpAsClientsExpectIt asks for.
bool stub_pbm(const uint8_t* picture, std::string* out) {
  *out += "P4\n64 48\n" + std::string(reinterpret_cast<const char*>(picture), 384);
  return true;
}

bool stub_tif(const uint8_t* picture, std::string* out) {
  *out += "II*" + std::string(reinterpret_cast<const char*>(picture), 384);
  return true;
}
// Writes the title it was given into the text, so the output depends on the title as well as the
// picture.
bool stub_eps(const uint8_t* picture, const char* title, std::string* out) {
  *out += std::string("%!PS ") + title + " " + std::to_string(picture[0]);
  return true;
}

// The server runs in this process, so its sockets are counted here together with the test's own. A
// descriptor used for the listing itself counts alike in each call, so differences stay true.
int open_fds() { return static_cast<int>(listing("/proc/self/fd").size()); }

// Starts the server before each test and stops it after. The serve_ functions take no handle, so
// there is one server per process and each fixture must start it exactly once: a derived fixture
// overrides SetUp and calls start with its own limits instead of calling this SetUp too.
class ServeTest : public ::testing::Test {
 protected:
  // Returns void because ASSERT_EQ needs it. A failed ASSERT leaves only this function, but as it
  // is called from SetUp, the test body is then skipped and TearDown still runs.
  void start(ServeLimits limits = {}, int max_clients = 0) {
    ServeConfig c;
    c.limits = limits;
    c.max_clients = max_clients;
    c.port_name = "calc:\"lop\"\tsided";
    // Filled by position, so the order must follow the members of encoders: PNG, SVG, PBM, TIFF,
    // EPS.
    c.encoders = {stub_png, stub_svg, stub_pbm, stub_tif, stub_eps};
    std::string why;
    ASSERT_EQ(serve_start(c, &why), 0) << why;
    // The bound port is known only after serve_start has succeeded, so it is read last.
    port = serve_bound_port();
  }
  void SetUp() override { start(); }
  void TearDown() override { serve_stop(); }

  // Plays one turn of the capture loop. A frame with good false still carries a picture here, as
  // the failed-capture case needs.
  void publish(const std::string& picture, bool good = true, const char* status = "picture received",
               uint64_t frames = 1) {
    ServeFrame f;
    // Copies at most the size of f.picture and adds no terminating zero; the bytes may include
    // zeros, which is why a std::string carries them.
    picture.copy(reinterpret_cast<char*>(f.picture), sizeof f.picture);
    f.have_picture = true;
    f.good = good;
    f.status = status;
    f.frames = frames;
    // A fixed rate, so the events can be compared as text: the server prints it as 2.44.
    f.frames_per_second = 2.44;
    serve_publish(f);
  }

  int port = 0;
};

// The picture is published before the first row, since the picture paths answer 503 until there is
// one. Each row is a request on its own connection, and the header checks below apply to refusals
// as much as to pictures.
TEST_F(ServeTest, EachRequestGetsItsAnswerAndEveryAnswerTheSecurityHeaders) {
  publish(lopsided_bytes());
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* content_type;  // "" when any
  } cases[] = {
      {"GET", "/", 200, "text/html; charset=utf-8"},
      {"GET", "/latest.png", 200, "image/png"},
      {"GET", "/latest.png?scale=1", 200, "image/png"},
      {"GET", "/latest.png?scale=64", 200, "image/png"},
      {"GET", "/latest.png?scale=0", 400, "text/plain; charset=utf-8"},
      {"GET", "/latest.png?scale=65", 400, ""},
      {"GET", "/latest.png?scale=2x", 400, ""},
      {"GET", "/latest.svg", 200, "image/svg+xml"},
      {"GET", "/latest.pbm", 200, "image/x-portable-bitmap"},
      {"GET", "/latest.tif", 200, "image/tiff"},
      {"GET", "/latest.eps", 200, "application/postscript"},
      {"GET", "/status.json", 200, "application/json"},
      {"HEAD", "/latest.pbm", 200, "image/x-portable-bitmap"},
      {"HEAD", "/latest.eps", 200, "application/postscript"},
      {"POST", "/", 405, ""},
      {"PUT", "/latest.png", 405, ""},
      {"DELETE", "/status.json", 405, ""},
      {"OPTIONS", "/", 405, ""},
      {"GET", "/nothing", 404, "text/plain; charset=utf-8"},
      {"GET", "/index.html", 404, ""},
      {"GET", "/latest.png/", 404, ""},
      {"GET", "//latest.png", 404, ""},
      {"GET", "/../latest.png", 404, ""},
      {"GET", "/../../../../etc/passwd", 404, ""},
      {"GET", "/%2e%2e/%2e%2e/etc/passwd", 404, ""},
      {"GET", "/..%2f..%2fetc%2fpasswd", 404, ""},
      {"GET", "/latest%2epng", 404, ""},
      {"GET", "/%6catest.pbm", 404, ""},
      {"GET", "/latest.pbm%00.html", 404, ""},
      {"GET", "/etc/passwd", 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const ClientReply r = client_get(port, c.target, c.method);
    // A server that closes without a word also counts as answered; its status is then 0 and the
    // next check catches it.
    ASSERT_TRUE(r.answered);
    EXPECT_EQ(r.status, c.status);
    // An empty content_type skips the check, so such a row says nothing about the type it got.
    if (*c.content_type) {
      EXPECT_EQ(r.header("content-type"), c.content_type);
    }
    EXPECT_EQ(r.header("x-content-type-options"), "nosniff");
    const std::string csp = r.header("content-security-policy");
    // rfind with position 0 can match only at the very start, so this is a prefix test. The digest
    // after "sha256-" changes with the page's script and is left open.
    EXPECT_EQ(csp.rfind("default-src 'none'; script-src 'sha256-", 0), 0u) << csp;
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos);
    if (c.status == 405) {
      EXPECT_EQ(r.header("allow"), "GET, HEAD");
    }
    if (std::string(c.method) == "HEAD") {
      EXPECT_EQ(r.body, "");
    }
  }
}

// Follows one tag through its life in order: no picture, a first picture, the same picture
// published again, then one changed bit. The steps build on each other, as the tag taken after the
// first picture is used until the end.
TEST_F(ServeTest, PicturesAreTheEncodersBytesWithAnETagThatFollowsThePicture) {
  EXPECT_EQ(client_get(port, "/latest.png").status, 503);  // nothing captured yet
  const std::string picture = lopsided_bytes();
  publish(picture);
  const ClientReply pbm = client_get(port, "/latest.pbm");
  EXPECT_EQ(pbm.body, "P4\n64 48\n" + picture);
  EXPECT_EQ(pbm.header("cache-control"), "no-cache");
  // The 388 characters compared are the 5 of "PNG3:" and 383 of the picture's 384, so the last
  // picture byte is not looked at here; the PBM above covers all of them.
  EXPECT_EQ(client_get(port, "/latest.png?scale=3").body.substr(0, 4 + 384),
            "PNG3:" + picture.substr(0, 383));

  const std::string etag = pbm.header("etag");
  EXPECT_EQ(etag.front(), '"');
  EXPECT_NE(client_get(port, "/latest.png").header("etag"), etag);  // each format its own
  // The tag is sent back with its quotes, as If-None-Match wants it. A 304 has no body: the client
  // shows the copy it holds.
  const ClientReply again = client_get(port, "/latest.pbm", "GET", "If-None-Match: " + etag + "\r\n");
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");

  publish(picture, true, "picture received", 2);  // the same picture again: the same tag
  EXPECT_EQ(client_get(port, "/latest.pbm").header("etag"), etag);
  std::string other = picture;
  // Flips the lowest bit of byte 100, one pixel out of 3072. That smallest of changes must give a
  // new tag, or a browser would go on showing the old picture.
  other[100] = static_cast<char>(other[100] ^ 1);
  publish(other, true, "picture received", 3);
  // Asks with the old tag: it no longer matches, so the whole new picture comes with 200 and not a
  // 304.
  const ClientReply changed = client_get(port, "/latest.pbm", "GET", "If-None-Match: " + etag + "\r\n");
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.header("etag"), etag);
  EXPECT_EQ(changed.body, "P4\n64 48\n" + other);
}

// An event stream's next event, read from fd: the data line's record.
std::string next_event(int fd, std::string* buffer, int timeout_ms = 2000) {
  // The blank line is looked for after "data: " because the stream opens with "retry: 1000" and a
  // blank line of its own. The result is not needed: the search below tells whether a whole event
  // came. client_read asks this before it waits, so an event already in the buffer comes back at
  // once.
  client_read(fd, buffer, timeout_ms, [](const std::string& b) {
    const size_t data = b.find("data: ");
    return data != std::string::npos && b.find("\n\n", data) != std::string::npos;
  });
  const size_t data = buffer->find("data: ");
  const size_t end = data == std::string::npos ? data : buffer->find("\n\n", data);
  // Covers both a stream without a data line and one cut before its blank line. The buffer is left
  // as it is, so a later call can complete the event.
  if (end == std::string::npos) return "";
  // "data: " is 6 characters. With data at 10 and end at 30 the record is the 14 characters from
  // 16 to 29. Chunk sizes are not removed, so this relies on an event not being split between
  // chunks.
  const std::string record = buffer->substr(data + 6, end - data - 6);
  // Drops the event and its blank line but keeps what follows, so two events that arrive in one
  // read are returned by two calls. Callers must pass the same buffer for the same stream.
  buffer->erase(0, end + 2);
  return record;
}

// The caller closes the socket. A failed connection is not reported here: the send fails on -1,
// and next_event then returns "" when its time is up.
int open_events(int port) {
  const int fd = client_connect(port);
  client_send(fd, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  return fd;
}

// One stream is read through three states: nothing captured, a good capture, a failed one. Each
// publish is followed by reading its event, so each record belongs to the step just made.
TEST_F(ServeTest, EventsAndStatusReportEachCaptureInPlainWords) {
  std::string buffer;
  const int fd = open_events(port);
  // Stops at the end of the head; anything of the first event read with it stays in buffer for
  // next_event.
  client_read(fd, &buffer, 2000,
              [](const std::string& b) { return b.find("\r\n\r\n") != std::string::npos; });
  EXPECT_NE(buffer.find("Content-Type: text/event-stream"), std::string::npos) << buffer;
  // This event comes without a publish: a new stream is told the present state at once, here with
  // null for the time and the picture.
  const std::string first = next_event(fd, &buffer);
  EXPECT_EQ(
      first,
      "{\"port\":\"calc:\\\"lop\\\"\\u0009sided\",\"frames\":0,\"frames_per_second\":0.00,\"status\":\"\","
      "\"good\":false,\"last_good\":null,\"picture\":null}");

  publish(lopsided_bytes(), true, "picture received", 7);
  const std::string good = next_event(fd, &buffer);
  // The time of capture is not known beforehand, so the text is matched only up to the "20" that
  // starts its year.
  EXPECT_NE(good.find("\"frames\":7,\"frames_per_second\":2.44,\"status\":\"picture received\",\"good\":true,"
                      "\"last_good\":\"20"),
            std::string::npos)
      << good;
  // Skips the tag's opening quote and takes 16 characters: the picture's id, which the event must
  // also give so a page can tell when to load a new picture.
  const std::string id = client_get(port, "/latest.pbm").header("etag").substr(1, 16);
  EXPECT_NE(good.find("\"picture\":\"" + id + "\""), std::string::npos) << good;

  // A failed capture keeps the picture and says what is wrong.
  publish(lopsided_bytes(), false, "no reply: is the calculator on and the cable in?", 7);
  const std::string failed = next_event(fd, &buffer);
  EXPECT_NE(failed.find("\"status\":\"no reply: is the calculator on and the cable in?\",\"good\":false"),
            std::string::npos);
  EXPECT_NE(failed.find("\"picture\":\"" + id + "\""), std::string::npos);
  // /status.json is the newest event's record and a line end. It holds because nothing is
  // published between the two.
  EXPECT_EQ(client_get(port, "/status.json").body, failed + "\n");
  close(fd);
}

// Each row goes past a different limit, and each has its own status. The ordinary request after
// every row shows that the refusal took only its own connection.
TEST_F(ServeTest, OverLongRequestsAreRefusedAndTheServerGoesOn) {
  struct Case {
    const char* what;
    std::string request;
    int status;
  } cases[] = {
      {"a 1 MB request line", "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
      {"100 KB of headers",
       "GET / HTTP/1.1\r\n" +
           [] {
             // A line is 101 to 103 bytes and the thousand come to 102890, so each header is short
             // and it is their sum that must be refused.
             std::string h;
             for (int i = 0; i < 1000; ++i)
               h += "X-Pad-" + std::to_string(i) + ": " + std::string(90, 'p') + "\r\n";
             return h;
           }() +
           "\r\n",
       431},
      {"a 1 MB body",
       "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'b'), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The refusal has to reach a client that is still sending: if the connection were reset in the
    // middle, client_send would fail, answered would stay false and the status 0.
    const ClientReply r = client_exchange(port, c.request);
    EXPECT_TRUE(r.answered);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(client_get(port, "/status.json").status, 200);
  }
}

// A server with room for 64 clients, so a test can fill it with a known number of streams. SetUp
// replaces the base one, which would start it without this limit.
class ServeSixtyFourTest : public ServeTest {
 protected:
  static constexpr int clients = 64;
  void SetUp() override { start({}, clients); }
  // Every place taken by an event stream that has had its first event.
  std::vector<int> fill() {
    std::vector<int> streams;
    std::string buffer;
    for (int i = 0; i < clients; ++i) {
      streams.push_back(open_events(port));
      buffer.clear();
      // Waiting for the event matters: connect succeeds as soon as the system queues the
      // connection, while an event proves that the server has taken it and counts it. EXPECT is
      // used because ASSERT cannot stand in a function that returns a value.
      EXPECT_NE(next_event(streams.back(), &buffer), "") << "stream " << i;
    }
    return streams;
  }
};

// The 64 streams hold every place, so a plain request is the 65th client. It must get a full
// answer, not a closed or waiting connection.
TEST_F(ServeSixtyFourTest, TheClientPastTheLimitIsRefusedAtOnceAndNoneHangs) {
  std::vector<int> streams = fill();
  std::string buffer;
  const int64_t asked = client_now_ms();
  const ClientReply refused = client_get(port, "/status.json");
  EXPECT_TRUE(refused.answered);
  // The client itself would wait 5 s, so this bound tells an immediate refusal from one given only
  // after some time-out.
  EXPECT_LT(client_now_ms() - asked, 1000);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.header("retry-after"), "1");
  EXPECT_EQ(refused.header("x-content-type-options"), "nosniff");

  // Every stream still gets each capture; one that leaves makes room for another client.
  publish(lopsided_bytes());
  for (int fd : streams) {
    // The buffer is shared by all the streams in turn; bytes left from one would otherwise be read
    // as the next one's event.
    buffer.clear();
    EXPECT_NE(next_event(fd, &buffer).find("\"good\":true"), std::string::npos);
  }
  close(streams.back());
  streams.pop_back();
  // The server learns of the close in its own time, so a 503 may still come at first; the request
  // is repeated until it is let in.
  const int64_t until = client_now_ms() + 3000;
  int status = 0;
  while (status != 200 && client_now_ms() < until) status = client_get(port, "/status.json").status;
  EXPECT_EQ(status, 200);
  for (int fd : streams) close(fd);
}

// Cuts the waits to 600 ms for a request's head and 1000 ms for an idle connection, so the tests
// see time-outs within seconds. The test bounds are set around these numbers and must change with
// them.
class ServeSlowClientTest : public ServeTest {
 protected:
  void SetUp() override {
    ServeLimits quick;
    quick.head_deadline_ms = 600;
    quick.idle_wait_ms = 1000;
    start(quick);
  }
};

// True when the server ends the connection on fd within timeout_ms, whatever it sends first.
bool server_hangs_up(int fd, int timeout_ms) {
  std::string ignored;
  const int64_t until = client_now_ms() + timeout_ms;
  while (client_now_ms() < until) {
    pollfd p{fd, POLLIN, 0};
    // Waits in slices of 50 ms so the deadline is looked at often. Data is read and thrown away,
    // since the end of the connection shows only after what was queued before it.
    if (poll(&p, 1, 50) > 0) {
      char buf[65536];
      // 0 is an orderly close and -1 a reset; both count as hanging up.
      if (recv(fd, buf, sizeof buf, 0) <= 0) return true;
    }
  }
  return false;
}

TEST_F(ServeSlowClientTest, SlowClientsAreDroppedAndDelayNoOne) {
  publish(lopsided_bytes());
  // One sends its request a byte at a time and stops halfway; one asks for large pictures
  // and never reads them; one opens a connection and says nothing.
  const int dribbler = client_connect(port);
  // The head stops inside the Host line, so the server keeps waiting for the rest until its
  // deadline for a head.
  client_send(dribbler, "GET /status.json HTTP/1.1\r\nHo");
  // The small receive buffer is set before the connection is made, so the answers soon fill it and
  // the server's sends have nowhere to go.
  const int deaf = client_connect(port, 4096);
  std::string pipelined;
  // Twenty answers of 262534 bytes are over 5 MB on one connection, far more than the two ends
  // buffer.
  for (int i = 0; i < 20; ++i) pipelined += "GET /latest.png?scale=64 HTTP/1.1\r\nHost: x\r\n\r\n";
  client_send(deaf, pipelined);
  const int silent = client_connect(port);

  std::string buffer;
  const int listener = open_events(port);
  // Takes the event for the state at connection, which has frame 1, so the loop's first read gets
  // the event for frame 2.
  next_event(listener, &buffer);
  for (int frame = 2; frame < 6; ++frame) {
    publish(lopsided_bytes(), true, "picture received", static_cast<uint64_t>(frame));
    // While the three slow clients hang, each event has 500 ms to arrive, less than either
    // time-out, so a server that waited for one of them would miss it. The picture stays the same:
    // a new frame count alone must bring an event.
    EXPECT_NE(next_event(listener, &buffer, 500).find("\"frames\":" + std::to_string(frame)),
              std::string::npos);
    EXPECT_EQ(client_get(port, "/latest.pbm").status, 200);
  }
  for (int fd : {dribbler, deaf, silent}) {
    // Each client gets its own 3 s, counted from when its turn comes, and the name in the message
    // says which one was kept.
    EXPECT_TRUE(server_hangs_up(fd, 3000)) << (fd == dribbler ? "dribbler" : fd == deaf ? "deaf" : "silent");
    close(fd);
  }
  close(listener);
}

// Goes through client_drop's four ways 250 times each, then checks two things in turn: that the
// server still answers, and that it has given back every descriptor.
TEST_F(ServeTest, AThousandDroppedConnectionsLeaveItServingWithNothingLeft) {
  publish(lopsided_bytes());
  // Counted before any client connects: the server's listening socket is in it, but no connection
  // that is still closing.
  const int fds_before = open_fds();
  for (int i = 0; i < 1000; ++i) {
    const int fd = client_connect(port);
    // client_drop closes the test's own end each time, so any descriptor left over later is the
    // server's.
    ASSERT_GE(fd, 0) << "connection " << i;
    client_drop(fd, i);
  }
  // Dropped connections may still hold places for a moment, so an answer other than 200 is tried
  // again for up to 3 s.
  const int64_t served_by = client_now_ms() + 3000;
  int status = 0;
  while (status != 200 && client_now_ms() < served_by) status = client_get(port, "/latest.pbm").status;
  EXPECT_EQ(status, 200);
  // Every connection the server took is closed again (it may linger a moment on each).
  const int64_t until = client_now_ms() + 8000;
  while (open_fds() > fds_before && client_now_ms() < until) usleep(20000);
  // Equality, since fewer descriptors than before would mean the server had closed something it
  // did not own.
  EXPECT_EQ(open_fds(), fds_before);
}

// One request as the client wrote it, on its own connection, read until the server closes,
// until done() holds, or for wait_ms; closed says whether the server ended the connection.
struct RawReply {
  ClientReply reply;
  bool closed = false;
};

// The default done never holds, so the reading goes on until the server closes or wait_ms is over.
// If the connection or the send fails, the reply has status 0 and closed is false.
RawReply raw_exchange(
    int port, const std::string& request, int wait_ms,
    bool (*done)(const std::string&) = [](const std::string&) { return false; }) {
  RawReply r;
  const int fd = client_connect(port);
  std::string got;
  if (fd >= 0 && client_send(fd, request)) {
    const bool ended = client_read(fd, &got, wait_ms, done);
    // client_read returns true both when done holds and when the peer closed; asking done again
    // separates the two. A close that comes together with the awaited text is counted as not
    // closed.
    r.closed = ended && !done(got);
  }
  if (fd >= 0) close(fd);
  r.reply = client_parse(got);
  return r;
}

// Whether a status line follows the first: the server answered a second request, such as one
// smuggled in a body. Words in an error page ("HTTP/1.1 request without Host") are none.
bool second_answer(const std::string& raw) {
  auto digit = [](char c, char low, char high) { return c >= low && c <= high; };
  // Starts at 1 to pass over the first answer's own status line at 0.
  for (size_t at = raw.find("HTTP/1.", 1); at != std::string::npos; at = raw.find("HTTP/1.", at + 1)) {
    // "HTTP/1.1 200 " is 9 + 3 + 1 = 13 characters: the minor version is at 7 and the status at 9
    // to 11. "HTTP/1.1 request" fails at 9, where r is no digit, and a text cut short at the end
    // fails the size check.
    const std::string s = raw.substr(at, 13);  // HTTP/1.x NNN and a blank
    if (s.size() == 13 && digit(s[7], '0', '1') && s[8] == ' ' && digit(s[9], '1', '5') &&
        digit(s[10], '0', '9') && digit(s[11], '0', '9') && s[12] == ' ')
      return true;
  }
  return false;
}

// The HTTP cases clients and hostile pages bring, each with the status and headers RFC 9110
// and 9112 ask for. "-" as a header value: the header is not sent.
TEST_F(ServeTest, HttpAsClientsExpectIt) {
  publish(lopsided_bytes());
  // The rows need the live tag and port in their requests, so both are fetched before the table is
  // built.
  const std::string etag = client_get(port, "/latest.pbm").header("etag");
  ASSERT_FALSE(etag.empty());
  const std::string p = std::to_string(port);
  // One range of a single byte, then 1999 open ones: i = 1 adds ",1-", i = 10 adds ",0-". Each
  // open range asks for nearly the whole picture, so serving them all at scale 64 would be about
  // 525 MB. The row below expects one plain 200 of 262534 bytes.
  std::string many_ranges = "bytes=0-0";
  for (int i = 1; i < 2000; ++i) many_ranges += "," + std::to_string(i % 10) + "-";  // 8 KB, as a range bomb
  struct Header {
    // Written in lower case, since client_parse stores the names that way and header() looks them
    // up exactly.
    const char* name;
    std::string value;
  };
  struct Case {
    const char* what;
    // Stops before the blank line that ends the head; the loop adds it, with or without a
    // "Connection: close". Rows with a second request inside leave that one's end open instead.
    std::string request;
    int status;
    bool closes;  // the server ends the connection though the client did not ask it to
    std::vector<Header> headers;
    size_t body_bytes = 0;  // 0: any
  } cases[] = {
      {"Range: the whole picture",
       "GET /latest.pbm HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-9\r\n",
       200,
       false,
       {{"content-range", "-"}, {"content-length", std::to_string(9 + 384)}},
       9 + 384},
      {"Range: 2000 ranges, one answer",
       "GET /latest.png?scale=64 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + many_ranges + "\r\n",
       200,
       false,
       {{"content-type", "image/png"}, {"content-range", "-"}},
       6 + 384 + 64 * 4096},
      {"If-None-Match: a list",
       "GET /latest.pbm HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-None-Match: \"x\", " + etag + "\r\n",
       304,
       false,
       {{"etag", etag}}},
      {"If-None-Match: a weak tag",
       "GET /latest.pbm HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-None-Match: W/" + etag + "\r\n",
       304,
       false,
       {}},
      {"If-None-Match: *",
       "GET /latest.pbm HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-None-Match: *\r\n",
       304,
       false,
       {}},
      {"If-None-Match: two headers",
       "GET /latest.pbm HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-None-Match: \"x\"\r\nIf-None-Match: " + etag +
           "\r\n",
       304,
       false,
       {}},
      {"If-None-Match: another tag",
       "GET /latest.pbm HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-None-Match: \"x\", W/\"y\"\r\n",
       200,
       false,
       {{"etag", etag}}},
      {"If-None-Match: another format's tag",
       "GET /latest.svg HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-None-Match: " + etag + "\r\n",
       200,
       false,
       {}},
      {"Host: another site (DNS rebinding)",
       "GET /latest.pbm HTTP/1.1\r\nHost: evil.example\r\n",
       421,
       false,
       {{"x-content-type-options", "nosniff"}}},
      {"Host: another site with our port",
       "GET /status.json HTTP/1.1\r\nHost: evil.example:" + p + "\r\n",
       421,
       false,
       {}},
      {"Host: a site named like the loopback",
       "GET /status.json HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n",
       421,
       false,
       {}},
      {"Host: localhost.evil.example",
       "GET /status.json HTTP/1.1\r\nHost: localhost.evil.example:" + p + "\r\n",
       421,
       false,
       {}},
      {"Host: localhost with the port",
       "GET /status.json HTTP/1.1\r\nHost: localhost:" + p + "\r\n",
       200,
       false,
       {}},
      {"Host: 127.0.0.1 with the port",
       "GET /status.json HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n",
       200,
       false,
       {}},
      {"Host: [::1] with the port", "GET /status.json HTTP/1.1\r\nHost: [::1]:" + p + "\r\n", 200, false, {}},
      {"Host: a name under localhost",
       "GET /status.json HTTP/1.1\r\nHost: class.localhost:" + p + "\r\n",
       200,
       false,
       {}},
      {"Host: missing in HTTP/1.1", "GET /status.json HTTP/1.1\r\n", 400, true, {}},
      {"Host: missing in HTTP/1.0", "GET /status.json HTTP/1.0\r\n", 200, true, {}},
      {"Host: twice",
       "GET /status.json HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n",
       400,
       true,
       {}},
      {"Content-Length twice",
       "GET /status.json HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\nContent-Length: 60\r\n\r\n"
       "GET /status.json HTTP/1.1\r\nHost: localhost\r\n",
       400,
       true,
       {}},
      {"Content-Length with Transfer-Encoding",
       "GET /status.json HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /status.json HTTP/1.1\r\nHost: localhost\r\n",
       400,
       true,
       {}},
      {"Keep-Alive: not promised",
       "GET /status.json HTTP/1.1\r\nHost: localhost\r\n",
       200,
       false,
       {{"keep-alive", "-"}}},
      {"Keep-Alive: not promised to HTTP/1.0",
       "GET /status.json HTTP/1.0\r\nConnection: keep-alive\r\n",
       200,
       false,
       {{"keep-alive", "-"}}},
      {"/favicon.ico",
       "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n",
       200,
       false,
       {{"content-type", "image/x-icon"}}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A request that may keep the connection asks for its end, so the test reads the whole.
    const std::string request = c.request + (c.closes || c.request.find("keep-alive") != std::string::npos
                                                 ? "\r\n"
                                                 : "Connection: close\r\n\r\n");
    // The search sees the request only, not the row's title, and is case-sensitive, so just the
    // HTTP/1.0 row that sends "Connection: keep-alive" counts. Its connection stays open, so the
    // read takes the full 500 ms and closed is not checked.
    const bool keeps = c.request.find("keep-alive") != std::string::npos;
    const RawReply r = raw_exchange(port, request, keeps ? 500 : 3000);
    EXPECT_EQ(r.reply.status, c.status) << r.reply.raw.substr(0, 300);
    if (!keeps) {
      // In the rows marked closes nothing asked for the end, so a close within 3 s is the server's
      // own decision.
      EXPECT_TRUE(r.closed);
    }
    // In the two rows with a doubtful body length, a second request follows the first. A second
    // answer would mean that the server had read on after refusing.
    EXPECT_FALSE(second_answer(r.reply.raw)) << "one answer only";
    for (const Header& h : c.headers) {
      // header() gives "" for a header that did not come, so "-" is compared as "".
      EXPECT_EQ(r.reply.header(h.name), h.value == "-" ? "" : h.value) << h.name;
    }
    if (c.body_bytes) {
      EXPECT_EQ(r.reply.body.size(), c.body_bytes);
    }
  }
  // A connection is kept for the next request, as HTTP/1.1 has it without a Keep-Alive header.
  const RawReply two =
      raw_exchange(port,
                   "GET /status.json HTTP/1.1\r\nHost: localhost\r\n\r\n"
                   "GET /latest.pbm HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
                   3000);
  // The server closes after the second request, which asked for it. The parsed status and headers
  // are the first answer's; the second one lies in raw, behind the first body.
  EXPECT_TRUE(two.closed);
  EXPECT_EQ(two.reply.status, 200);
  EXPECT_EQ(two.reply.header("connection"), "");
  EXPECT_TRUE(second_answer(two.reply.raw)) << two.reply.raw;

  // The icon is an icon file holding one PNG, 64 by 48.
  const std::string icon = client_get(port, "/favicon.ico").body;
  // An icon file has a 6-byte header and a 16-byte entry for each image, so with one image its
  // data starts at 22.
  ASSERT_GT(icon.size(), 22u);
  // The length 8 is given because the text begins with a zero byte, which would end a plain C
  // string. \100 and \060 are octal for 64 and 48.
  EXPECT_EQ(icon.substr(0, 8), std::string("\0\0\1\0\1\0\100\060", 8));
  EXPECT_EQ(icon.substr(22, 3), "PNG");

  // An HTTP/1.0 event stream is delimited by the connection's end: 1.0 has no chunks.
  const RawReply stream =
      raw_exchange(port, "GET /events HTTP/1.0\r\n\r\n", 3000, [](const std::string& got) {
        // Without "data: " the inner find gives npos, and a search from there finds nothing. With
        // it, the blank line must follow the data, so the one after "retry: 1000" does not end the
        // reading early.
        return got.find("\n\n", got.find("data: ")) != std::string::npos &&
               got.find("data: ") != std::string::npos;
      });
  EXPECT_EQ(stream.reply.status, 200);
  EXPECT_EQ(stream.reply.header("transfer-encoding"), "");
  EXPECT_EQ(stream.reply.header("content-length"), "");
  EXPECT_EQ(stream.reply.header("connection"), "close");
  // The body starts with the event text itself; a chunked one would have a size line in front.
  EXPECT_EQ(stream.reply.body.rfind("retry: 1000\n\ndata: {", 0), 0u) << stream.reply.body;
  // And in HTTP/1.1 it is chunked.
  const RawReply chunked =
      raw_exchange(port, "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n", 3000,
                   [](const std::string& got) { return got.find("data: ") != std::string::npos; });
  EXPECT_EQ(chunked.reply.header("transfer-encoding"), "chunked");
}

// Two kinds of late head are tried, one that never begins and one that lacks only its blank line,
// then a connection that has already had an answer.
TEST_F(ServeSlowClientTest, AHeadThatDoesNotArriveInTimeIs408AndClosed) {
  for (const char* part : {"", "GET /status.json HTTP/1.1\r\nHost: localhost\r\n"}) {
    SCOPED_TRACE(part);
    const int64_t start = client_now_ms();
    // For the empty part client_send sends nothing and succeeds, so the server sees a connection
    // that stays silent.
    const RawReply r = raw_exchange(port, part, 3000);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.reply.status, 408);
    // The deadline is 600 ms; 50 ms less allows for rounding between the two clocks' readings. An
    // earlier 408 would cut off clients that are merely slow.
    EXPECT_GE(client_now_ms() - start, 550);
    EXPECT_LT(client_now_ms() - start, 2000);
  }
  // A kept-alive connection gets as long for its next head.
  const int fd = client_connect(port);
  std::string got;
  client_send(fd, "GET /status.json HTTP/1.1\r\nHost: localhost\r\n\r\n");
  // The connection stays open after this answer, so the end of the JSON record, a brace and a line
  // end, tells when to stop. The head's lines end in \r\n and cannot match.
  EXPECT_TRUE(
      client_read(fd, &got, 3000, [](const std::string& g) { return g.find("}\n") != std::string::npos; }));
  EXPECT_EQ(client_parse(got).status, 200);
  EXPECT_TRUE(server_hangs_up(fd, 2000));
  close(fd);
}

// Closes a stream and puts a new one in its place five times, so a place that was not given back
// would show in a later round even if the first went well.
TEST_F(ServeSixtyFourTest, AClosedStreamsPlaceIsFreeAtOnce) {
  std::vector<int> streams = fill();
  std::string buffer;
  // Makes sure the server is full before a place is freed; otherwise the 200 below would prove
  // nothing.
  EXPECT_EQ(client_get(port, "/status.json").status, 503);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    close(streams.back());
    streams.pop_back();
    const int64_t closed = client_now_ms();
    int status = 0;
    while (status != 200 && client_now_ms() < closed + 1000) status = client_get(port, "/status.json").status;
    EXPECT_EQ(status, 200);
    // Tighter than the loop's 1 s: the loop lets a slow server still answer, and this then reports
    // it as too slow.
    EXPECT_LT(client_now_ms() - closed, 300);
    // A stream takes the place again (the status request's own connection may still be
    // closing a moment, and counts till then).
    int fd = -1;
    std::string event;
    // A stream that is refused gets a 503 without a data line, so next_event returns "" and the
    // socket is closed and opened again. The buffer is cleared each time so the refusal's bytes
    // are not read as the next stream's.
    for (const int64_t until = client_now_ms() + 1000; event.empty() && client_now_ms() < until;) {
      if (fd >= 0) close(fd);
      fd = open_events(port);
      buffer.clear();
      event = next_event(fd, &buffer, 500);
    }
    // Brings the list back to 64, and the next round closes this newest stream, so the place just
    // taken is the one tested again.
    streams.push_back(fd);
    ASSERT_NE(event, "");
  }
  for (int fd : streams) close(fd);
}

// Two streams get the same events: one reads each before the next is published, the other reads
// none. Only the second may be dropped, and the first must not miss a frame.
TEST_F(ServeTest, AStreamFarBehindIsDroppedAndHoldsUpNoOne) {
  std::string buffer;
  const int reader = open_events(port);
  next_event(reader, &buffer);
  const int behind = client_connect(port, 1024);  // takes nothing after its request
  client_send(behind, "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string long_status(4000, 's');  // 4 KB an event: past 64 KiB after some twenty
  // A hundred events of over 4000 bytes are more than 400 KB, well past what the server holds for
  // a stream and what the small receive buffer takes.
  for (int frame = 1; frame <= 100; ++frame) {
    publish(lopsided_bytes(), true, long_status.c_str(), static_cast<uint64_t>(frame));
    const std::string event = next_event(reader, &buffer);
    // The comma after the number keeps frame 1 from matching 10 or 100.
    ASSERT_NE(event.find("\"frames\":" + std::to_string(frame) + ","), std::string::npos)
        << "frame " << frame;
  }
  EXPECT_TRUE(server_hangs_up(behind, 3000));
  close(behind);
  close(reader);
}

// Not built on ServeTest, whose SetUp would already have started the server on the default
// address; the test here sets the address first and starts it itself.
class ServeWildcardTest : public ::testing::Test {
 protected:
  void TearDown() override { serve_stop(); }
};

TEST_F(ServeWildcardTest, BoundToEveryAddressAnyHostIsServed) {
  ServeConfig c;
  std::string why;
  ASSERT_EQ(serve_parse_address("0.0.0.0:0", &c.address, &why), 0);
  std::string failed;
  ASSERT_EQ(serve_start(c, &failed), 0) << failed;
  for (const char* host : {"evil.example", "lab-pc-7:8080", "192.0.2.7"}) {
    SCOPED_TRACE(host);
    EXPECT_EQ(client_exchange(serve_bound_port(), std::string("GET /status.json HTTP/1.1\r\nHost: ") + host +
                                                      "\r\nConnection: close\r\n\r\n")
                  .status,
              200);
  }
}

TEST(ServeHostTest, TheLoopbackNamesAndAddressesWithAnyPort) {
  struct Case {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},
      {"LocalHost:8080", true},
      {"localhost.", true},
      {"a.b.localhost:1", true},
      {"127.0.0.1", true},
      {"127.8.9.10:65535", true},
      {"[::1]", true},
      {"[::1]:80", true},
      {"[0:0::1]:80", true},
      {"evil.example", false},
      {"localhost.example", false},
      {"127.0.0.1.nip.io", false},
      {"128.0.0.1", false},
      {"[::2]:80", false},
      {"[::1", false},
      {"localhost:80x", false},
      {"", false},
      {"xlocalhost", false},
      {"0.0.0.0", false},
      {"[::1]x", false},
      {".localhost", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serve_host_is_loopback(c.host), c.loopback) << c.host;
  }
}

TEST(ServeAddressTest, PortAloneIsLoopbackAndOtherAddressesAreSaid) {
  struct Case {
    const char* text;
    int result;
    const char* host;
    int port;
    bool beyond;
  } cases[] = {
      {"8080", 0, "127.0.0.1", 8080, false},
      {"0", 0, "127.0.0.1", 0, false},
      {"127.0.0.2:80", 0, "127.0.0.2", 80, false},
      {"localhost:8080", 0, "127.0.0.1", 8080, false},
      {"0.0.0.0:8080", 0, "0.0.0.0", 8080, true},
      {"192.0.2.7:1", 0, "192.0.2.7", 1, true},
      {"[::1]:8080", 0, "::1", 8080, false},
      {"[::]:8080", 0, "::", 8080, true},
      {"", -1, "", 0, false},
      {"http", -1, "", 0, false},
      {"65536", -1, "", 0, false},
      {"-1", -1, "", 0, false},
      {"+80", -1, "", 0, false},
      {"80x", -1, "", 0, false},
      {"1.2.3:80", -1, "", 0, false},
      {"example.org:80", -1, "", 0, false},
      {"::1:8080", -1, "", 0, false},
      {"[::1]8080", -1, "", 0, false},
      {"0.0.0.0:", -1, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ServeAddress a;
    std::string why;
    // ASSERT, because the checks below differ for success and failure and would mislead if the
    // result were the wrong one.
    ASSERT_EQ(serve_parse_address(c.text, &a, &why), c.result);
    // A refused text must come with a reason; the address is then not looked at, so the host and
    // port in such rows are only fillers.
    if (c.result != 0) {
      EXPECT_NE(why, "");
      continue;
    }
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.beyond_loopback, c.beyond);
  }
}

TEST(ServeStartTest, APortInUseIsSaid) {
  ServeConfig c;
  std::string why;
  ASSERT_EQ(serve_start(c, &why), 0) << why;
  // Starting once on the default address finds a free port; it is read before serve_stop and put
  // in c, so the second start asks for that very port.
  c.address.port = serve_bound_port();
  serve_stop();
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(c.address.port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // No client connected in between, so no half-closed connection is left on the port to stop this
  // bind.
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(holder, 1);
  // why still holds whatever the first start left in it, so the check below shows that the failed
  // start wrote its own reason.
  EXPECT_EQ(serve_start(c, &why), -1);
  EXPECT_NE(why.find("Address already in use"), std::string::npos) << why;
  close(holder);
}

}  // namespace
