// rz31sim: a calculator on a serial device or a pty.
//
//   rz31sim [--picture FILE] [--fault KIND] [--baud N] (DEVICE | --pty)
//
// Answers each request 00h 6Dh as the calculator does (src/calc), pacing its bytes at N baud
// (default 9600; 0 sends each reply in one burst, as a USB adapter delivers it), so that a pty
// behaves like the cable. With --pty it makes a pty and prints the path of its far side as its
// first line of output. On a device it takes an exclusive lock and runs raw at 9600 8N1, and a
// break from the PC ends the reply in progress. Ends on SIGINT or SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "calc/calc.h"
#include "platform/host/serial.h"

namespace {

constexpr const char usage[] =
    "usage: rz31sim [--picture FILE] [--fault KIND] [--baud N] (DEVICE | --pty)\n";
constexpr int burst_bytes = 512;

volatile sig_atomic_t stop_requested = 0;
void on_stop(int) { stop_requested = 1; }

uint64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
}

struct Options {
  const char* picture = nullptr;
  CalcFault fault = CalcFault::none;
  long baud = 9600;
  const char* device = nullptr;
  bool pty = false;
};

int parse(int argc, char** argv, Options* o) {
  *o = {};
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--pty") == 0) {
      o->pty = true;
    } else if (std::strcmp(a, "--picture") == 0 && i + 1 < argc) {
      o->picture = argv[++i];
    } else if (std::strcmp(a, "--fault") == 0 && i + 1 < argc) {
      if (!calc_fault_by_name(argv[++i], &o->fault)) {
        std::fprintf(stderr, "rz31sim: unknown fault %s; one of:", argv[i]);
        for (const CalcFaultName& f : calc_fault_names) std::fprintf(stderr, " %s", f.name);
        std::fprintf(stderr, "\n");
        return -1;
      }
    } else if (std::strcmp(a, "--baud") == 0 && i + 1 < argc) {
      char* end = nullptr;
      o->baud = std::strtol(argv[++i], &end, 10);
      if (*end || o->baud < 0 || o->baud > 4000000) {
        std::fprintf(stderr, "rz31sim: bad baud rate %s\n", argv[i]);
        return -1;
      }
    } else if (a[0] != '-' && !o->device) {
      o->device = a;
    } else {
      std::fputs(usage, stderr);
      return -1;
    }
  }
  if (o->fault == CalcFault::line_errors) {
    std::fprintf(stderr, "rz31sim: line errors are made only on the sim's line\n");
    return -1;
  }
  if (o->pty == (o->device != nullptr)) {
    std::fputs(usage, stderr);
    return -1;
  }
  return 0;
}

int open_pty(termios* slave_raw) {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) return -1;
  const char* name = ptsname(fd);
  if (!name) return -1;
  // The far side starts raw, so nothing the calculator sends is echoed or cooked before the
  // PC opens it.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave >= 0) {
    serial_termios_make(slave_raw, 12, 0x03);
    tcsetattr(slave, TCSANOW, slave_raw);
    close(slave);
  }
  std::printf("%s\n", name);
  std::fflush(stdout);
  return fd;
}

int open_device(const char* path, termios* original) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "rz31sim: %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "rz31sim: %s: locked by another program\n", path);
    close(fd);
    return -1;
  }
  termios t{};
  if (tcgetattr(fd, original) != 0) {
    std::fprintf(stderr, "rz31sim: %s: not a serial line\n", path);
    close(fd);
    return -1;
  }
  t = *original;
  serial_termios_make(&t, 12, 0x03);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

struct Sender {
  bool have;        // a byte is waiting for its time
  uint8_t byte;
  uint64_t due_ns;  // when it may go
  uint64_t line_free_ns;  // the end of the last byte on the line
};

void take_next(Calc* calc, Sender* s, uint64_t char_ns) {
  if (s->have) return;
  uint64_t gap = 0;
  uint8_t errors = 0;  // a pty or a device carries no line errors of ours
  if (!calc_next(calc, &s->byte, &gap, &errors)) return;
  const uint64_t now = now_ns();
  const uint64_t start = s->line_free_ns > now ? s->line_free_ns : now;
  s->due_ns = start + gap;
  s->line_free_ns = s->due_ns + char_ns;
  s->have = true;
}

void read_from_pc(int fd, bool device, Calc* calc, ParmrkDecoder* d, Sender* s) {
  uint8_t buf[256];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      uint8_t byte = buf[i], errors = 0;
      if (device && !parmrk_feed(d, buf[i], &byte, &errors)) continue;
      if (errors & 0x10) {  // a break: the PC gave up on this reply
        calc_break(calc);
        s->have = false;
      } else if (!errors) {
        calc_heard(calc, byte);
      }
    }
  }
}

// Writes what is due: one byte when paced, every byte due now (up to a burst) when not.
void send_due(int fd, Calc* calc, Sender* s, uint64_t char_ns) {
  uint8_t burst[burst_bytes];
  int n = 0;
  while (n < burst_bytes) {
    take_next(calc, s, char_ns);
    if (!s->have || s->due_ns > now_ns()) break;
    burst[n++] = s->byte;
    s->have = false;
    if (char_ns != 0) break;
  }
  for (int done = 0; done < n;) {
    const ssize_t w = write(fd, burst + done, static_cast<size_t>(n - done));
    if (w > 0) {
      done += static_cast<int>(w);
    } else if (w < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      if (stop_requested) return;
    } else {
      return;  // nobody on the far side: the bytes are lost, as on an open cable
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o{};
  if (parse(argc, argv, &o) != 0) return 2;
  uint8_t picture[calc_picture_bytes];
  calc_demo_picture(picture);
  const char* why = nullptr;
  if (o.picture && calc_load_picture(o.picture, picture, &why) != 0) {
    std::fprintf(stderr, "rz31sim: %s: %s\n", o.picture, why);
    return 1;
  }
  struct sigaction sa{};
  sa.sa_handler = on_stop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  termios original{};
  const int fd = o.pty ? open_pty(&original) : open_device(o.device, &original);
  if (fd < 0) return 1;
  Calc calc{};
  calc_init(&calc, picture, o.fault);
  ParmrkDecoder parmrk{};
  Sender s{};
  const uint64_t char_ns = o.baud ? 10ull * 1000000000ull / static_cast<uint64_t>(o.baud) : 0;

  while (!stop_requested) {
    take_next(&calc, &s, char_ns);
    const uint64_t now = now_ns();
    timespec timeout{1, 0};
    if (s.have) {
      const uint64_t wait = s.due_ns > now ? s.due_ns - now : 0;
      timeout = {static_cast<time_t>(wait / 1000000000ull), static_cast<long>(wait % 1000000000ull)};
    }
    pollfd p{fd, static_cast<short>(POLLIN | (s.have && s.due_ns <= now ? POLLOUT : 0)), 0};
    const int r = ppoll(&p, 1, &timeout, nullptr);
    if (r < 0 && errno != EINTR) break;
    if (p.revents & POLLIN) read_from_pc(fd, !o.pty, &calc, &parmrk, &s);
    if ((p.revents & POLLHUP) && !(p.revents & POLLIN)) {
      // No one has the far side of the pty open: wait for the PC without spinning.
      const timespec nap{0, 20000000};
      nanosleep(&nap, nullptr);
    }
    if (s.have && s.due_ns <= now_ns()) send_due(fd, &calc, &s, char_ns);
  }
  if (!o.pty) tcsetattr(fd, TCSANOW, &original);
  close(fd);
  return 0;
}
