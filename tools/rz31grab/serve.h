// rz31grab's web server: the calculator's screen, live, in any browser, for a whole class.
//
// How it works. The capture loop stays on its one flow of control and never waits for a
// client: after each capture it calls serve_publish(), which copies the picture and the status
// into one snapshot under a mutex and wakes the event streams. libmicrohttpd reads and answers
// the requests on two event-driven threads (epoll), so an idle or slow connection costs a few
// KiB and no thread; a waiting event stream is suspended until the next capture. One watch
// thread of ours ends what the library has no time-out for: a request head that does not
// arrive in time, a stream whose client hung up, a stream too far behind.
//
// What it promises. As many clients as the descriptor limit allows are served at once (the
// limit is raised to the hard limit); past them one is answered 503 and closed. A connection
// holds at most serve_connection_bytes; a request head must arrive within the head deadline,
// and a connection that moves no byte either way for the idle wait is closed. A stream more
// than serve_stream_behind_max bytes behind is dropped. GET and HEAD only; the paths are a
// fixed table and nothing is read from the file system. Bound to a loopback address, only a
// Host that names the loopback is answered (421 otherwise): a page of another site cannot read
// the screen by renaming itself to 127.0.0.1. Every response carries X-Content-Type-Options:
// nosniff and a Content-Security-Policy that lets the page run its own script and style and
// reach nothing but this server.
//
// Paths: /  the page; /latest.png[?scale=N], /latest.svg, /latest.pbm, /latest.tif,
// /latest.eps  the latest picture, the bytes rz31grab -o writes (the EPS as -o LATEST.EPS
// titles it, dated when it is made), with ETag and Cache-Control: no-cache; /events  server-sent
// events, one a capture; /status.json  the same record on demand; /favicon.ico  an LCD;
// /history.json  the last pictures that changed (history.h), each at /history/N.png[?scale=N].
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr int serve_picture_bytes = 384;           // the LCD picture: 8 bytes a row, 48 rows
constexpr int serve_connection_bytes = 16 * 1024;  // a connection's buffers: its request head and more
constexpr int serve_stream_behind_max = 64 * 1024;
constexpr int serve_png_scale_max = 64;

// Where to listen: [ADDRESS:]PORT, ADDRESS a numeric IPv4 or [IPv6] address, 127.0.0.1 unless
// named. 0, or -1 with the reason in *why.
struct ServeAddress {
  std::string host = "127.0.0.1";
  int port = 0;
  bool beyond_loopback = false;  // other machines may reach it: rz31grab says so
};
int serve_parse_address(const char* text, ServeAddress* out, std::string* why);

// The encoders of rz31grab -o, pure functions of the picture, called on the server's threads.
// Each appends the file's bytes to out and returns false when it could not.
struct ServeEncoders {
  bool (*png)(const uint8_t* picture, int scale, std::string* out) = nullptr;
  bool (*svg)(const uint8_t* picture, std::string* out) = nullptr;
  bool (*pbm)(const uint8_t* picture, std::string* out) = nullptr;
  bool (*tif)(const uint8_t* picture, std::string* out) = nullptr;
  bool (*eps)(const uint8_t* picture, const char* title, std::string* out) = nullptr;  // dated now
};

// What one capture reports.
struct ServeFrame {
  uint8_t picture[serve_picture_bytes] = {};  // the picture shown: the last good one
  bool have_picture = false;                  // false before the first good picture
  bool good = false;                          // this capture brought a picture
  const char* status = "";                    // in plain words
  uint64_t frames = 0;                        // good pictures so far
  double frames_per_second = 0;
};

// How long the server waits for a client before it ends the connection.
struct ServeLimits {
  int head_deadline_ms = 10000;  // for a whole request head, however slowly it comes, and
                                 // for the next one on a kept-alive connection
  int idle_wait_ms = 10000;      // a connection that moves no byte (whole seconds, at least 1)
};

struct ServeConfig {
  ServeAddress address;
  ServeLimits limits;
  std::string port_name;  // the calculator's port, as status.json reports it
  ServeEncoders encoders;
  int max_clients = 0;  // 0: as many as the descriptor limit allows
};

// Binds and starts the threads; 0, or -1 with the reason in why (the port taken, say).
int serve_start(const ServeConfig& config, std::string* why);
int serve_bound_port();  // the port bound, which differs from the one asked for when that was 0
int serve_capacity();    // how many clients it serves at once
void serve_publish(const ServeFrame& frame);
// Ends every connection and joins the threads; the snapshot is forgotten.
void serve_stop();

// Who is watching, for a capture loop that rests the link when no one is: any thread may ask.
// wanted_ago_ms is 0 while an event stream is open, else the time since a client last asked
// for a picture, the status or the page (since the start when none has).
struct ServeAudience {
  int connections = 0;  // open now, streams included
  int streams = 0;      // event streams open now
  int64_t wanted_ago_ms = 0;
};
ServeAudience serve_audience();
// Called on the server's threads each time a client asks for a picture, the status, the page or
// the event stream, so a capture loop resting for want of an audience wakes; null: none.
void serve_on_wanted(void (*fn)());

// rz31grab --serve (serve_grab.cpp): checks the address, starts the server with the encoders
// of -o, says where it serves, and listens to the capture loop. 0, or the exit status of the
// refusal, its line already on standard error.
int serve_grab_start(const char* address, const char* port, bool quiet);

// Inside the server: what its files share.
struct MHD_Connection;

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
void serve_snapshot_reset();  // before a start: nothing published

// The page (serve_page.html, embedded at build time) and the routes (serve_routes.cpp), which
// know nothing of the library: a request as the client wrote it, a reply to send.
extern const char serve_page_html[];
struct ServeRequest {
  std::string method;
  std::string path;           // byte for byte as the request wrote it, without the query
  std::string if_none_match;  // every If-None-Match header, joined with ", "
  std::vector<std::pair<std::string, std::string>> arguments;  // the query's, undecoded
};
const std::string* serve_argument(const ServeRequest& request, const char* name);  // nullptr: absent
struct ServeReply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string etag, cache_control, retry_after, allow;  // "" when not sent
  bool event_stream = false;  // the body is the stream of events (serve_clients.cpp)
  bool close = false;         // the connection ends after this reply
};
void serve_routes_configure(const ServeConfig& config);
ServeReply serve_route(const ServeRequest& request);
std::string serve_status_record(const ServeSnapshot& s);  // /status.json, and each event
// True when a Host header may be answered by a server bound to a loopback address.
bool serve_host_is_loopback(const char* host);

// Connections and event streams (serve_clients.cpp), called on the library's threads.
struct ServeClient;
ServeClient* serve_client_opened(MHD_Connection* connection, int fd);
void serve_client_closed(ServeClient* client);
void serve_client_head_in(ServeClient* client);   // a whole request head has arrived
void serve_client_answered(ServeClient* client);  // waiting for the next request head
void serve_clients_wanted();                      // a client asked for the picture, the status or the page
void serve_client_stream_begin(ServeClient* client);
// An event stream's next bytes, at most max, into buf; 0 when it waits (then suspended), -1
// when it ends.
long serve_client_stream(ServeClient* client, char* buf, size_t max);
int serve_clients_open();
void serve_clients_start(const ServeLimits& limits);  // the watch thread
void serve_clients_wake();                            // after a publish: every stream sends it
void serve_clients_end_streams();                     // before the library stops: every stream ends
void serve_clients_stop();                            // after it: joins the watch thread
