// rz31grab's web server: the calculator's screen, live, in any browser.
//
// How it works. The capture loop stays on its one flow of control and never waits for a
// client: after each capture it calls serve_publish(), which copies the picture and the status
// into one snapshot under a mutex and wakes the event streams. Everything else runs on the
// server's own threads, started by serve_start(): one accept thread and a fixed pool of
// connection workers. cpp-httplib reads and answers the requests; a worker only ever copies
// the snapshot under that mutex and encodes and writes outside it, so a slow or vanished
// client delays nobody but itself.
//
// What it promises. At most serve_max_clients connections are served at once; one more is
// answered 503 and closed, never queued behind a stream that does not end. A request head is
// at most serve_head_max_bytes; every wait on a client (a request's bytes, a write, a kept-
// alive connection) has a time-out. GET and HEAD only; the paths are a fixed table and nothing
// is read from the file system. Every response carries X-Content-Type-Options: nosniff and a
// Content-Security-Policy that lets the page run its own script and style and reach nothing
// but this server.
//
// Paths: /  the page; /latest.png[?scale=N], /latest.svg, /latest.pbm  the latest picture,
// the bytes rz31grab -o writes, with ETag and Cache-Control: no-cache; /events  server-sent
// events, one a capture; /status.json  the same record on demand.
#pragma once

#include <cstdint>
#include <string>

constexpr int serve_picture_bytes = 384;  // the LCD picture: 8 bytes a row, 48 rows
constexpr int serve_max_clients = 64;
constexpr int serve_head_max_bytes = 16 * 1024;
constexpr int serve_png_scale_max = 64;

// Where to listen: [ADDRESS:]PORT, ADDRESS a numeric IPv4 or [IPv6] address, 127.0.0.1 unless
// named. 0, or -1 with the reason in why.
struct ServeAddress {
  std::string host = "127.0.0.1";
  int port = 0;
  bool beyond_loopback = false;  // other machines may reach it: rz31grab says so
};
int serve_parse_address(const char* text, ServeAddress* out, const char** why);

// The encoders of rz31grab -o, pure functions of the picture, called on the server's threads.
// Each appends the file's bytes to out and returns false when it could not.
struct ServeEncoders {
  bool (*png)(const uint8_t* picture, int scale, std::string* out) = nullptr;
  bool (*svg)(const uint8_t* picture, std::string* out) = nullptr;
  bool (*pbm)(const uint8_t* picture, std::string* out) = nullptr;
};

// What one capture reports.
struct ServeFrame {
  const uint8_t* picture = nullptr;  // the picture shown: the last good one, nullptr before it
  bool good = false;                 // this capture brought a picture
  const char* status = "";           // in plain words
  uint64_t frames = 0;               // good pictures so far
  double frames_per_second = 0;
};

// How long the server waits for a client before it ends the connection.
struct ServeLimits {
  int read_wait_ms = 5000;       // for the next bytes of a request
  int head_deadline_ms = 10000;  // for a whole request head, however slowly it comes
  int write_wait_ms = 5000;      // for a client to take the next bytes of a response
  int keep_alive_ms = 5000;      // for the next request on an open connection
};

struct ServeConfig {
  ServeAddress address;
  ServeLimits limits;
  std::string port_name;  // the calculator's port, as status.json reports it
  ServeEncoders encoders;
};

// Binds and starts the threads; 0, or -1 with the reason in why (the port taken, say).
int serve_start(const ServeConfig& config, std::string* why);
int serve_bound_port();  // the port bound, which differs from the one asked for when that was 0
void serve_publish(const ServeFrame& frame);
// Ends every connection and joins the threads; the snapshot is forgotten.
void serve_stop();

// rz31grab --serve (serve_grab.cpp): checks the address, starts the server with the encoders
// of -o, says where it serves, and listens to the capture loop. 0, or the exit status of the
// refusal, its line already on standard error.
int serve_grab_start(const char* address, const char* port, bool quiet);

// Inside the server: what its files share.
namespace httplib {
class Server;
}

struct ServeSnapshot {
  uint8_t picture[serve_picture_bytes] = {};
  bool have_picture = false;
  uint64_t picture_id = 0;  // a hash of the picture's bytes: the ETags and the page's key
  bool good = false;
  std::string status;
  uint64_t frames = 0;
  double frames_per_second = 0;
  int64_t last_good_unix_ms = -1;  // wall time of the last good picture; -1 before one
  uint64_t generation = 0;         // counts publishes, so a stream knows what it has sent
};
void serve_snapshot_publish(const ServeFrame& frame);
ServeSnapshot serve_snapshot_get();
// Waits up to timeout_ms for a snapshot newer than generation; true with it in out.
bool serve_snapshot_wait(uint64_t generation, int timeout_ms, ServeSnapshot* out);
void serve_snapshot_reset();      // before a start: nothing published
void serve_snapshot_wake_all();   // the server stops: waiters return at once
bool serve_snapshot_stopping();

// The page (serve_page.html, embedded at build time) and the routes.
extern const char serve_page_html[];
void serve_routes_install(httplib::Server* server, const ServeConfig& config);
// The connection a worker serves: its socket, for the event stream to see a hang-up, and a
// way to say that the connection ends after this response.
int serve_connection_fd();
void serve_connection_close_after();
