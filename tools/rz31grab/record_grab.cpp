// rz31grab --record FILE: the capture loop's pictures recorded (record.h) into a spool, a file
// with no name beside FILE (so a crash or SIGKILL leaves nothing behind), and the spool
// written as FILE, whole or not at all (whole_file.h), when the recording ends, whichever way
// it ends: --count, --duration, q on the terminal (or in --watch), Ctrl-C, a power signal
// (SIGTERM, SIGHUP: the orderly stop finishes the file before rz31grab ends), or a line that
// is gone.
//
// Alone, a recording goes on over a failed capture (said on standard error; the frame before
// stays on screen) and ends, with the frames so far, when the line is gone: no adapter, no
// cable, or no reply within the link's time-out. With --watch or --serve, the live views keep
// going over everything, and so does the recording.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "grab.h"
#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/notice.h"
#include "platform/pc.h"
#include "record.h"
#include "whole_file.h"

namespace {

constexpr uint8_t ctrl_c_vector = 0x23;  // DOS's Ctrl-C exit, which a Ctrl-C reaches
constexpr int exit_ctrl_c = 128 + 2;

struct RecordGrab {
  Recording recording;
  const GrabOptions* options = nullptr;
  const char* port = "";
  int spool = -1;         // the recording's bytes so far
  bool active = false;    // begun and not yet ended
  bool live = false;      // --watch or --serve
  bool progress = false;  // the progress line on standard error
  bool line_shown = false;
  int stop_timer = -1;  // --duration
  bool keys = false;    // q is read from the terminal
  termios keys_found{};
  int status = grab_exit_ok;  // the recording's own failure (a file error), else 0
  std::string failure;        // the failure last said, so a line that stays down is said once
};

RecordGrab record_grab;

// The recording's clock: the wall's own, not the PC's machine time, which runs ahead of it by
// the port accesses it charges (some 0.3 % while capturing).
uint64_t real_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t duration_ns() { return static_cast<uint64_t>(record_grab.options->duration_s * 1e9); }

int write_all(int fd, const uint8_t* data, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = write(fd, data + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int write_out(void*, const uint8_t* data, size_t bytes) { return write_all(record_grab.spool, data, bytes); }

// A file without a name, in the directory of path where it can be (the same disk as the
// recording's), else in the system's temporary directory. The descriptor, or -1 (errno).
int open_spool(const char* path) {
  const std::string whole = path;
  const size_t slash = whole.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : whole.substr(0, slash);
  const char* tmp = std::getenv("TMPDIR");
  for (const std::string& d : {dir, std::string(tmp && *tmp ? tmp : "/tmp")}) {
    int fd = open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EISDIR && errno != EOPNOTSUPP && errno != ENOENT) continue;
    if (fd < 0) {
      // A file system without unnamed files: a name taken away at once.
      std::string name = d + "/.rz31grab-record.XXXXXX";
      fd = mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) unlink(name.c_str());
    }
    if (fd >= 0) return fd;
  }
  return -1;
}

// The whole_file fill: the spool, from its start, into the file.
int copy_spool(int fd, void*, std::string*) {
  if (lseek(record_grab.spool, 0, SEEK_SET) != 0) return errno;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = read(record_grab.spool, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (const int err = write_all(fd, buffer, static_cast<size_t>(n))) return err;
  }
}

void close_spool() {
  if (record_grab.spool >= 0) close(record_grab.spool);
  record_grab.spool = -1;
}

std::string size_words(uint64_t bytes) {
  char text[32];
  if (bytes < 10000)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else if (bytes < 10000000)
    std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
  else
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

// Recorded time as the progress line shows it: m:ss.s, or h:mm:ss.
std::string time_words(uint64_t ns) {
  const uint64_t tenths = ns / 100000000ull;
  char text[32];
  if (tenths >= 36000)
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(tenths / 36000),
                  static_cast<unsigned long long>(tenths / 600 % 60),
                  static_cast<unsigned long long>(tenths / 10 % 60));
  else
    std::snprintf(text, sizeof text, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60),
                  static_cast<unsigned long long>(tenths % 10));
  return text;
}

// Frames, time and the bytes so far (WebP keeps its frames until the end: its size is known
// once the file is whole).
std::string line_words(uint64_t now_ns, bool whole) {
  const Recording& r = record_grab.recording;
  const uint32_t frames = record_frames(r);
  const std::string size = whole || r.format != &record_format_webp ? size_words(r.bytes) : "size at the end";
  return std::to_string(frames) + (frames == 1 ? " frame, " : " frames, ") + time_words(now_ns - r.start_ns) +
         ", " + size;
}

void clear_line() {
  if (!record_grab.line_shown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  record_grab.line_shown = false;
}

void show_line() {
  if (!record_grab.progress) return;
  std::fprintf(stderr, "\r\033[Krecording %s: %s  (q ends)",
               host_notice_escaped(record_grab.options->record).c_str(),
               line_words(real_ns(), false).c_str());
  std::fflush(stderr);
  record_grab.line_shown = true;
}

void give_keys_back() {
  if (!record_grab.keys) return;
  record_grab.keys = false;
  tcsetattr(STDIN_FILENO, TCSANOW, &record_grab.keys_found);
}

void on_key(void*, int fd, short) {
  char keys[64];
  const ssize_t n = read(fd, keys, sizeof keys);
  if (n <= 0) {
    host_unwatch_fd(fd);
    return;
  }
  for (ssize_t i = 0; i < n; ++i)
    if (keys[i] == 'q' || keys[i] == 'Q') grab_stop(grab_exit_ok);
}

// q on the terminal: its input a key at a time, not echoed; Ctrl-C stays a signal. Only in
// the foreground, where the settings may be changed.
void take_keys() {
  if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  if (tcgetattr(STDIN_FILENO, &record_grab.keys_found) != 0) return;
  termios keys = record_grab.keys_found;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) return;
  record_grab.keys = true;
  pc_at_give_back(give_keys_back);  // tcsetattr only: a crash gives the keys back too
  host_watch_fd(STDIN_FILENO, POLLIN, on_key, nullptr);
}

void on_ctrl_c() { grab_stop(exit_ctrl_c); }

// --duration by the recording's clock: the PC's timer may come a little early by it.
void on_duration(void*) {
  const uint64_t done = real_ns() - record_grab.recording.start_ns;
  if (done < duration_ns())
    pc_timer_arm(record_grab.stop_timer, pc_now_ns() + (duration_ns() - done));
  else
    grab_stop(grab_exit_ok);
}

// The recording fails: the spool goes, the old file (if any) stays.
void fail(const std::string& why) {
  clear_line();
  grab_error(record_grab.options->record, why);
  record_discard(&record_grab.recording);
  close_spool();
  record_grab.active = false;
  record_grab.status = grab_exit_file;
}

// A capture that ends a recording alone: the line is gone (no adapter, no cable, or not a byte
// of a reply within the link's time-out), not a reply that came garbled or broke off.
bool line_gone(const GrabFrame& f) {
  return f.link_down || f.code == -1 || (f.code == 14 && grab_link_reply_bytes() == 0);
}

void on_frame(void*, const GrabFrame& f) {
  if (!record_grab.active) return;
  const LcdImage* picture = f.fresh ? &f.picture : nullptr;
  if (const int err = record_attempt(&record_grab.recording, picture, real_ns())) {
    fail(std::strerror(err));
    grab_stop(grab_exit_file);
    return;
  }
  if (record_grab.recording.full) {
    clear_line();
    grab_error(record_grab.options->record, std::string("the ") + record_grab.recording.format->name +
                                                " animation holds no more time: it ends here");
    grab_stop(grab_exit_ok);
    return;
  }
  if (f.code == 0) record_grab.failure.clear();
  if (f.code != 0 && !record_grab.options->watch) {
    if (!record_grab.live && line_gone(f)) {
      grab_stop(grab_exit_link);  // main says why, once the file is whole
      return;
    }
    const std::string text = (f.link_down ? std::string() : grab_status_text(f.code) + ": ") + f.status;
    if (text != record_grab.failure) {
      clear_line();
      grab_error(record_grab.port, text + " (the frame before stays)");
      record_grab.failure = text;
    }
  }
  show_line();
}

// The orderly stop of a power signal: the file is finished before rz31grab ends.
void on_power_off() { record_grab_finish(grab_exit_ok); }

}  // namespace

int record_grab_start(const GrabOptions& o, const char* port) {
  RecordGrab& g = record_grab;
  g.options = &o;
  g.port = port;
  g.live = o.watch || o.serve;
  g.progress = !o.quiet && !o.watch && isatty(STDERR_FILENO);
  g.spool = open_spool(o.record);
  if (g.spool < 0) {
    grab_error(o.record, std::string("no room for the recording: ") + std::strerror(errno));
    return grab_exit_file;
  }
  pc_at_give_back(whole_file_abandon);  // a signal while the file is written leaves the old one
  RecordStyle style;
  style.frame = o.style.frame;
  style.scale = o.style.scale;
  style.once = o.once;
  style.speed = o.speed;
  if (record_begin(&g.recording, *o.record_format, style, {.write = write_out, .ctx = nullptr}, real_ns()) !=
      0) {
    close_spool();
    grab_error(o.record, std::string("the ") + o.record_format->name + " animation could not be started");
    return grab_exit_file;
  }
  g.active = true;
  grab_listen(on_frame, nullptr);
  pc_on_power_off(on_power_off);
  dos_set_vector(ctrl_c_vector, on_ctrl_c);
  if (!o.watch) take_keys();
  if (o.duration_s > 0) {
    g.stop_timer = pc_timer_new(on_duration, nullptr);
    pc_timer_arm(g.stop_timer, pc_now_ns() + duration_ns());
  }
  show_line();
  return 0;
}

int record_grab_finish(int status) {
  RecordGrab& g = record_grab;
  give_keys_back();
  if (!g.active) return g.status ? g.status : status;
  g.active = false;
  const uint64_t now = real_ns();
  const bool over = g.options->duration_s > 0 && now - g.recording.start_ns > duration_ns();
  const uint64_t end = over ? g.recording.start_ns + duration_ns() : now;
  const int err = record_end(&g.recording, end);
  clear_line();
  if (err == ENODATA) {
    close_spool();
    if (status == grab_exit_ok) grab_error(g.options->record, "no picture came: nothing recorded");
    return status == grab_exit_ok ? grab_exit_link : status;
  }
  if (err) {
    close_spool();
    grab_error(g.options->record, std::strerror(err));
    return grab_exit_file;
  }
  std::string why;
  const int written = whole_file_write(g.options->record, g.options->no_clobber, copy_spool, nullptr, &why);
  close_spool();
  if (written != 0) {
    std::fprintf(stderr, "rz31grab: %s\n", host_notice_escaped(why).c_str());
    return grab_exit_file;
  }
  if (g.progress)
    std::fprintf(stderr, "rz31grab: %s: %s\n", host_notice_escaped(g.options->record).c_str(),
                 line_words(end, true).c_str());
  return status;
}
