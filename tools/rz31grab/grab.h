// rz31grab: the calculator's screen from the command line: picture files, text on the
// terminal, a live mirror.
//
// Principles of operation
// - The PC boots with the host face and no display. COM1 is bound to the chosen port (a serial
//   device, calc or calc:PICTURE, with cable jumpers as the full-screen program's --com1 takes
//   them), and the full-screen program's link code does the exchange: com_open, rx_reset,
//   capture_screen. Before a request the line has been quiet for two whole 18.2 Hz ticks, as
//   rx_reset promises (so the rest of a reply cut off earlier is waited out), except right
//   after a good, whole reply, when the next request goes at once; the time-outs of the
//   exchange are those of the full-screen program (grab_link.cpp).
// - Pictures: a GrabPicture is a bilevel bitmap, 1 a dark pixel: the LCD's 64 x 48, or the
//   80 x 56 framed picture of the print and TIFF outputs (white margin, black frame, white gap).
// - Formats: one encoder a format (format_*.cpp), each writing into a byte buffer; grab_formats
//   lists them. `-o FILE` writes exactly those bytes, so anything else that serves a picture
//   (the web page) hands out the same bytes by calling the same encoder.
// - The capture loop (grab_loop.cpp): grab_run takes pictures back to back or at an interval
//   until its count is reached or grab_stop is called. After every attempt, good or not, it
//   calls each listener with a GrabFrame, a record that carries its own copy of the last good
//   picture (no listener reads another module's buffer), the attempt's status (the
//   full-screen program's code and plain words), the frame count and frames a second. The
//   listeners are the file writer, the --watch mirror and the web server; they run on the
//   loop's own flow and must return at once (copy what they need; never wait on a client).
//   Between and during captures the loop idles the PC, and that is where descriptors watched
//   with host_watch_fd (keys, sockets, a wake-up pipe) are served.
// - Files are written to a temporary name in their directory and renamed into place; a
//   give-back step removes a temporary left by a signal, so no file is ever half written.
// - Exit status: 0 every capture good, 1 a link failure, 2 a usage error, 3 a file error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/capture.h"

// ---- exit statuses ------------------------------------------------------------------------
constexpr int grab_exit_ok = 0;
constexpr int grab_exit_link = 1;
constexpr int grab_exit_usage = 2;
constexpr int grab_exit_file = 3;

// ---- pictures -----------------------------------------------------------------------------
constexpr int grab_lcd_width = 64, grab_lcd_height = 48;
constexpr int grab_framed_width = 80, grab_framed_height = 56;

struct GrabPicture {
  int width = 0;                                                 // 64, or 80 framed
  int height = 0;                                                // 48, or 56 framed
  uint8_t rows[grab_framed_height][grab_framed_width / 8] = {};  // bit 7 leftmost, 1 dark
};

GrabPicture grab_picture(const LcdImage& lcd, bool framed);
bool grab_dark(const GrabPicture& p, int x, int y);  // false outside the picture

// ---- formats ------------------------------------------------------------------------------
using GrabBytes = std::vector<uint8_t>;

struct GrabStyle {
  bool frame = false;     // png, pbm, svg, txt: the framed picture
  int scale = 4;          // png: pixels a picture pixel
  const char* name = "";  // eps: the title field (the file's name)
};
constexpr int grab_scale_max = 100;

// Each encoder appends the whole file to *out; 0, or -1 when it could not be made. Each is a
// pure function of the picture (eps of the clock too), safe on any thread.
using grab_encode_fn = int (*)(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out);
int grab_encode_png(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out);
int grab_encode_pbm(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out);
int grab_encode_svg(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out);
int grab_encode_txt(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out);
// The full-screen program's TIFF and EPS files (encode/); eps takes style.name as its title and
// the local time as its date.
int grab_encode_tif(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out);
int grab_encode_eps(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out);

struct GrabFormat {
  const char* name;        // --format and the file name's extension
  const char* media_type;  // for HTTP
  bool text;               // may go to a terminal
  bool framable;           // --frame applies (a tif always has its frame, an eps never)
  bool scalable;           // --scale applies
  grab_encode_fn encode;
};
constexpr int grab_format_count = 6;
extern const GrabFormat grab_formats[grab_format_count];
const GrabFormat* grab_format_named(const char* name);  // null when none is
// The format of a file name's extension (case ignored), null when it names none.
const GrabFormat* grab_format_of_file(const char* path);

// ---- the port and one capture ---------------------------------------------------------------
// Boots the PC and binds COM1 to port (a device, calc, calc:PICTURE, then cable jumpers if
// wanted, as the full-screen program's --com1 takes them). 0, or -1 with the reason in *why
// (the port cannot be used).
int grab_link_boot(const char* port, std::string* why);
// Opens COM1 (again after an adapter went away). 0, or -1 when it is not there.
int grab_link_open();
void grab_link_close();
// The adapter is there and its data-set-ready line is on.
bool grab_link_cable_ok();
// When it is not: grab_words_unplugged (the device is gone) or grab_words_no_cable.
const char* grab_link_down_words();
// Ends the capture in progress, and every later one, at once (status -2).
void grab_link_abandon();
// One exchange: quiet line, request, reply. 0 with the picture in *out, else the StatusCode.
StatusCode grab_link_capture(LcdImage* out);
// The bytes of the reply the last exchange received (a receive error after some of them is a
// reply that broke off, not a calculator that never answered).
int grab_link_reply_bytes();
// Called while the reply arrives, with the bytes received so far of the 394 the exchange
// takes (the acknowledgement, the header, the picture and its checksum).
constexpr int grab_reply_bytes = 2 + 4 + lcd_image_bytes + 2;
using grab_progress_fn = void (*)(int bytes);
void grab_link_on_progress(grab_progress_fn fn);

// The progress bar on standard error while a reply arrives; cleared after each attempt.
void grab_progress_start();
void grab_progress_clear();

// A StatusCode in plain words ("no reply: is the calculator on and the cable in?"), given how
// many bytes of the reply came.
const char* grab_status_words(StatusCode code, int reply_bytes);
// The full-screen program's status text, without its padding.
std::string grab_status_text(StatusCode code);
constexpr const char* grab_words_unplugged = "adapter unplugged";
constexpr const char* grab_words_locked = "in use by another program";
constexpr const char* grab_words_no_cable = "cable not connected (data set ready is off)";

// ---- the capture loop ---------------------------------------------------------------------
struct GrabFrame {
  LcdImage picture{};         // the last good picture, the frame's own copy
  bool have_picture = false;  // false before the first good picture
  bool fresh = false;         // this attempt brought it
  StatusCode code = 0;        // this attempt's result (0 good)
  bool link_down = false;     // the attempt found no adapter or no cable
  const char* status = "";    // this attempt's result in plain words
  uint32_t frames = 0;        // good pictures so far
  double fps = 0;             // good pictures a second over the last few seconds
  const char* port = "";      // the port as given
};
using grab_listen_fn = void (*)(void* ctx, const GrabFrame& frame);
// Whether a listener wants pictures now (a mirror that is not paused, a page someone looks
// at). When no listener wants any, the link rests entirely: the loop takes no picture and the
// PC sleeps until a key, a descriptor or grab_wake, then asks again.
using grab_wants_fn = bool (*)(void* ctx);
bool grab_wants_none(void* ctx);  // a listener that only follows what others ask for
// Adds a listener (at most four; a fifth is a programming error that stops the program);
// without wants, it wants every picture (a file, a recording).
void grab_listen(grab_listen_fn fn, void* ctx, grab_wants_fn wants = nullptr);
// Makes a resting loop ask its listeners again; from any thread (a server's), or a signal.
void grab_wake();

struct GrabLoop {
  const char* port = "";
  int count = 1;          // pictures to take; 0 until stopped
  double interval_s = 0;  // pause after each capture
  // Live views (--watch, --serve): a failed capture is shown and the loop goes on, opening the
  // port again after an adapter went away, until stopped. Otherwise the first failure ends it.
  bool keep_going = false;
};
// Runs the loop; its exit status: 0 when every capture was good, 1 after a link failure, or
// what grab_stop was given.
int grab_run(const GrabLoop& loop);
// Ends grab_run at once (a capture in progress is abandoned) with that exit status.
void grab_stop(int exit_status);

// ---- the command line ----------------------------------------------------------------------
struct RecordFormat;  // record.h
struct GrabOptions {
  const char* port = nullptr;    // null: the machine file's COM1 binding, else /dev/ttyS0
  const char* output = nullptr;  // null: text on the terminal; "-": standard output
  bool numbered = false;         // output has a number field
  const GrabFormat* format = nullptr;
  GrabStyle style;
  int count = 1;  // 0: until stopped
  double interval_s = 0;
  bool watch = false;
  const char* serve = nullptr;  // --serve [ADDRESS:]PORT
  bool quiet = false;
  bool no_clobber = false;
  const char* record = nullptr;  // --record FILE: the screen as an animation
  const RecordFormat* record_format = nullptr;
  double duration_s = 0;  // --record: 0 until stopped
  double speed = 1;       // --record: plays this many times faster
  bool once = false;      // --record: plays once, not for ever
};
// 0: run with *out; 1: --help or --version was printed; 2: a usage error was reported.
int grab_parse(int argc, char** argv, GrabOptions* out);
// "rz31grab: what: why" on standard error, control bytes escaped as the host notices do.
void grab_error(const std::string& what, const std::string& why);
// The same and the pointer to --help; gives the exit status 2.
int grab_usage_error(const std::string& what, const std::string& why);

// ---- the terminal mirror ------------------------------------------------------------------
// Takes the terminal over (after grab_link_boot) and listens to the loop. 0, or -1 when
// standard input and output are not a terminal.
int grab_watch_start();
void grab_watch_end();  // the terminal back as it was found (also on every other way out)

// ---- files ----------------------------------------------------------------------------------
// Writes every byte to fd, again after a signal; 0, or the errno (EIO when fd took nothing).
int grab_write_all(int fd, const GrabBytes& bytes);
// Writes bytes as path, whole or not at all (whole_file.h: a regular file through a temporary
// file and a rename, keeping its mode; a device or FIFO directly). no_clobber: refuse when path
// exists. 0, or the errno with "path: reason" in *why.
int grab_write_file(const char* path, const GrabBytes& bytes, bool no_clobber, std::string* why);
// Whether path can be written (not a directory; a new file's directory exists and takes new
// files; no_clobber: nothing is there yet). 0, or the errno with "path: reason" in *why.
int grab_check_file(const char* path, bool no_clobber, std::string* why);
// A file name with at most one printf-style number field (%d, %03d, %5d) and %% for a percent
// sign. 0 when good (*numbered tells whether it has the field), else -1.
int grab_pattern_check(const char* pattern, bool* numbered);
std::string grab_pattern_name(const char* pattern, int number);
