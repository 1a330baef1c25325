// rz31sim: a calculator on a serial device or a pty.
//
//   rz31sim [--picture FILE] [--alternate FILE] [--fault KIND] [--baud N] (DEVICE | --pty);
//   --help tells more
//
// Answers each request 00h 6Dh as the calculator does (src/calc), pacing its bytes at N baud
// (default 9600; 0 sends each reply in one burst, as a USB adapter delivers it), so that a pty
// behaves like the cable. With --pty it makes a pty and prints the path of its far side as its
// first line of output. On a device it takes an exclusive lock and runs raw at 9600 8N1, and a
// break from the PC ends the reply in progress. With --alternate the picture changes after
// every reply, between the first picture and that one: a screen that changes between captures.
// Ends on SIGINT or SIGTERM.
#include <fcntl.h>
#include <getopt.h>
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
#include <string>

#include "calc/calc.h"
#include "cli.h"
#include "platform/host/notice.h"
#include "platform/host/serial/serial.h"

namespace {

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
  const char* alternate = nullptr;  // the picture of every second reply
  CalcFault fault = CalcFault::none;
  int baud = 9600;
  const char* device = nullptr;
  bool pty = false;
};

// A pty carries no line errors and a device takes bytes, not errors, from us: a framing error
// is made only on the simulated line of DORVAS's own tests.
bool made_here(CalcFault f) { return f != CalcFault::line_errors; }

void usage(FILE* to) {
  std::fputs(
      "usage: rz31sim [options] (DEVICE | --pty)\n"
      "Plays an RZ-31 calculator on a serial device or on a new pty: answers each request for\n"
      "the screen with its picture, or misbehaves as --fault says. Ends on SIGINT or SIGTERM.\n"
      "\n"
      "  -p, --picture FILE  the picture to send: a 64x48 PBM (P1 or P4) or a raw 384-byte\n"
      "                      picture (default: a graph)\n"
      "  -a, --alternate FILE  every second reply sends this picture instead\n"
      "  -f, --fault KIND    misbehave in one way (below; default none)\n"
      "  -b, --baud N        pace the bytes at N baud, 0 to 4000000 (default 9600; 0 sends\n"
      "                      each reply in one burst, as a USB adapter delivers it)\n"
      "      --pty           make a pty and print its path on the first line of output\n"
      "  -h, --help          this text\n"
      "  -V, --version       the version\n"
      "\n"
      "Fault kinds, made on the DEVICE or the pty:\n",
      to);
  for (const CalcFaultName& f : calc_fault_names)
    if (made_here(f.fault)) std::fprintf(to, "  %-14s %s\n", f.name, f.what);
  std::fputs(
      "\nMade only in DORVAS's own tests, on their simulated serial line (a pty carries no\n"
      "line errors, and rz31sim puts none on a cable):\n",
      to);
  for (const CalcFaultName& f : calc_fault_names)
    if (!made_here(f.fault)) std::fprintf(to, "  %-14s %s\n", f.name, f.what);
  std::fputs("\nExit status: 0 stopped by a signal, 1 the device or picture failed, 2 usage error.\n", to);
}

int usage_error(const std::string& what, const char* why) { return cli_usage_error("rz31sim", what, why); }

constexpr option long_options[] = {
    {"picture", required_argument, nullptr, 'p'},
    {"fault", required_argument, nullptr, 'f'},
    {"alternate", required_argument, nullptr, 'a'},
    {"baud", required_argument, nullptr, 'b'},
    {"pty", no_argument, nullptr, 'P'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// 0: run with *o; 1: --help or --version was printed; 2: a usage error was reported.
int parse(int argc, char** argv, Options* o) {
  *o = {};
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, ":p:a:f:b:hV", long_options, nullptr)) != -1) {
    switch (c) {
      case 'p': o->picture = optarg; break;
      case 'a': o->alternate = optarg; break;
      case 'f':
        if (!calc_fault_by_name(optarg, &o->fault)) return usage_error(optarg, "no such fault (see --help)");
        if (!made_here(o->fault))
          return usage_error(optarg,
                             "made only in DORVAS's own tests, on their simulated serial line; "
                             "a pty or a cable from rz31sim carries no line errors");
        break;
      case 'b':
        if (!cli_whole_number(optarg, 0, 4000000, &o->baud))
          return usage_error(optarg, "wants a baud rate from 0 to 4000000");
        break;
      case 'P': o->pty = true; break;
      case 'h': usage(stdout); return 1;
      case 'V': cli_version("rz31sim"); return 1;
      default: return cli_option_error("rz31sim", c, argv);
    }
  }
  if (optind < argc) o->device = argv[optind++];
  if (optind < argc) return usage_error(argv[optind], "unexpected argument (one device at most)");
  if (o->pty && o->device) return usage_error(o->device, "a device and --pty cannot go together");
  if (!o->pty && !o->device) return usage_error("no line", "give a DEVICE or --pty");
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
    std::fprintf(stderr, "rz31sim: %s: %s\n", host_notice_escaped(path).c_str(), std::strerror(errno));
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "rz31sim: %s: locked by another program\n", host_notice_escaped(path).c_str());
    close(fd);
    return -1;
  }
  termios t{};
  if (tcgetattr(fd, original) != 0) {
    std::fprintf(stderr, "rz31sim: %s: not a serial line\n", host_notice_escaped(path).c_str());
    close(fd);
    return -1;
  }
  t = *original;
  serial_termios_make(&t, 12, 0x03);
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

struct Sender {
  bool have;  // a byte is waiting for its time
  uint8_t byte;
  uint64_t due_ns;        // when it may go
  uint64_t line_free_ns;  // the end of the last byte on the line
};

void take_next(Calc* calc, Sender* s, uint64_t char_ns) {
  if (s->have) return;
  uint64_t gap = 0;
  uint8_t errors = 0;  // a pty or a device carries no line errors of ours
  // Within a reply the bytes keep the wire's own schedule, as a UART sends them back to back:
  // a wake-up of ours that comes late must not stretch the reply.
  const bool within_reply = calc->reply_pos > 0;
  if (!calc_next(calc, &s->byte, &gap, &errors)) return;
  const uint64_t now = now_ns();
  const uint64_t start = within_reply || s->line_free_ns > now ? s->line_free_ns : now;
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
  const int parsed = parse(argc, argv, &o);
  if (parsed == 1) return 0;
  if (parsed != 0) return 2;
  uint8_t picture[calc_picture_bytes];
  calc_demo_picture(picture);
  std::string why;
  if (o.picture && calc_load_picture(o.picture, picture, &why) != 0) {
    std::fprintf(stderr, "rz31sim: %s: %s\n", host_notice_escaped(o.picture).c_str(), why.c_str());
    return 1;
  }
  uint8_t pictures[2][calc_picture_bytes];
  std::memcpy(pictures[0], picture, calc_picture_bytes);
  std::memcpy(pictures[1], picture, calc_picture_bytes);
  if (o.alternate && calc_load_picture(o.alternate, pictures[1], &why) != 0) {
    std::fprintf(stderr, "rz31sim: %s: %s\n", host_notice_escaped(o.alternate).c_str(), why.c_str());
    return 1;
  }
  struct sigaction sa = {};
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
    if (p.revents & POLLIN) {
      read_from_pc(fd, !o.pty, &calc, &parmrk, &s);
      // The reply is made when the request comes: the next one shows the other picture.
      std::memcpy(calc.picture, pictures[calc.requests % 2], calc_picture_bytes);
    }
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
