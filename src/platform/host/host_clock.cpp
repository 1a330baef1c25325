// The host face: monotonic clock, poll-based sleep, signals.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/host/host.h"
#include "platform/pc.h"

namespace {

constexpr int watch_slots = 16;
constexpr int idle_slots = 4;
constexpr int cut_off_slots = 4;
constexpr uint64_t max_wait_ns = 60000000000ull;  // a wait for a key with nothing armed

// SIGTERM and SIGHUP are the power switch; the other signals whose default would end the
// process without a word take the same orderly stop, so none leaves the terminal raw.
constexpr int power_signals[] = {SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                                 SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct Watch {
  int fd = -1;
  short events = 0;
  host_fd_fn fn = nullptr;
  void* ctx = nullptr;
};

struct HostFace {
  uint64_t boot_ns = 0;
  Watch watches[watch_slots] = {};
  int watch_count = 0;
  host_idle_fn idle[idle_slots] = {};
  int idle_count = 0;
  uint64_t last_look_ns = 0;  // the last poll of the descriptors
  int wake_pipe[2] = {-1, -1};
  host_signal_fn cut_offs[cut_off_slots] = {};
  int cut_off_count = 0;
  volatile sig_atomic_t power_signal = 0;  // the first power signal, 0 before one came
};

HostFace host_face;

uint64_t raw_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t host_now() { return raw_now() - host_face.boot_ns; }

// Waits in poll() on the watched descriptors for at most wait_ns and calls the ready ones.
void look(uint64_t wait_ns) {
  host_face.last_look_ns = host_now();
  pollfd fds[watch_slots + 1];
  const int n = host_face.watch_count;
  for (int i = 0; i < n; ++i) fds[i] = {host_face.watches[i].fd, host_face.watches[i].events, 0};
  fds[n] = {host_face.wake_pipe[0], POLLIN, 0};
  if (wait_ns > max_wait_ns) wait_ns = max_wait_ns;
  const timespec timeout{static_cast<time_t>(wait_ns / 1000000000u),
                         static_cast<long>(wait_ns % 1000000000u)};
  if (ppoll(fds, static_cast<nfds_t>(n + 1), &timeout, nullptr) <= 0) return;
  if (fds[n].revents & POLLIN) {
    char drain[64];
    while (read(host_face.wake_pipe[0], drain, sizeof drain) > 0) {
    }
  }
  for (int i = 0; i < n; ++i)
    if (fds[i].revents) {
      // A binding may unwatch itself while being called: look it up again.
      for (int j = 0; j < host_face.watch_count; ++j)
        if (host_face.watches[j].fd == fds[i].fd) {
          host_face.watches[j].fn(host_face.watches[j].ctx, fds[i].fd, fds[i].revents);
          break;
        }
    }
}

// A pump: the inputs without waiting, at most once a millisecond, so a busy CPU stays cheap.
void host_look() {
  if (host_now() - host_face.last_look_ns >= 1000000u) look(0);
}

void host_wait(uint64_t face_ns) {
  const uint64_t now = host_now();
  if (face_ns <= now) return host_look();
  for (int i = 0; i < host_face.idle_count; ++i) host_face.idle[i]();
  look(face_ns - now);
}

void on_signal(int sig) {
  const int saved = errno;
  if (sig != SIGINT) {
    if (!host_face.power_signal) {
      host_face.power_signal = sig;
      for (int i = 0; i < host_face.cut_off_count; ++i) host_face.cut_offs[i]();
      alarm(host_stop_deadline_s);  // the stop's deadline
    } else if (sig == SIGALRM) {
      // The deadline, and the orderly stop is not over: what is held cannot be waited for.
      pc_run_give_back_steps();
      _exit(128 + host_face.power_signal);
    }
  }
  pc_raise_signal(sig);
  host_wake();
  errno = saved;
}

// What the user needs back goes back (the give-back steps alone: whatever the crash broke, a
// stop step may not be safe here), then the signal ends the process as it would have.
void on_crash(int sig) {
  pc_run_give_back_steps();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void host_boot() {
  host_face.boot_ns = raw_now();
  if (host_face.wake_pipe[0] < 0 && pipe2(host_face.wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    host_face.wake_pipe[0] = host_face.wake_pipe[1] = -1;
  }
  host_face.power_signal = 0;
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : power_signals) sigaddset(&sa.sa_mask, sig);  // one handler at a time
  sa.sa_flags = 0;  // a call waiting on the outside world ends (EINTR): the power is going off
  for (int sig : power_signals) sigaction(sig, &sa, nullptr);
  sa.sa_flags = SA_RESTART;  // Ctrl-Break: reads and writes go on; ppoll still wakes
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGXFSZ, SIG_IGN);  // a write past the size limit fails with EFBIG: a short write
  signal(SIGPIPE, SIG_IGN);
  struct sigaction crash = {};
  crash.sa_handler = on_crash;
  sigemptyset(&crash.sa_mask);
  for (int sig : power_signals) sigaddset(&crash.sa_mask, sig);
  crash.sa_flags = SA_RESETHAND;
  for (int sig : crash_signals) sigaction(sig, &crash, nullptr);
  pc_set_face({.now_ns = host_now, .wait_until = host_wait, .look = host_look});
  pc_reset();
}

void host_wake() {
  if (host_face.wake_pipe[1] >= 0) {
    const int saved = errno;
    const char b = 1;
    (void)!write(host_face.wake_pipe[1], &b, 1);
    errno = saved;
  }
}

void host_watch_fd(int fd, short events, host_fd_fn fn, void* ctx) {
  for (int i = 0; i < host_face.watch_count; ++i)
    if (host_face.watches[i].fd == fd) {
      host_face.watches[i] = {.fd = fd, .events = events, .fn = fn, .ctx = ctx};
      return;
    }
  if (host_face.watch_count == watch_slots) pc_table_full("watched descriptors", watch_slots);
  host_face.watches[host_face.watch_count++] = {.fd = fd, .events = events, .fn = fn, .ctx = ctx};
}

void host_unwatch_fd(int fd) {
  for (int i = 0; i < host_face.watch_count; ++i)
    if (host_face.watches[i].fd == fd) {
      host_face.watches[i] = host_face.watches[--host_face.watch_count];
      return;
    }
}

void host_on_idle(host_idle_fn fn) {
  for (int i = 0; i < host_face.idle_count; ++i)
    if (host_face.idle[i] == fn) return;
  if (host_face.idle_count == idle_slots) pc_table_full("idle hooks", idle_slots);
  host_face.idle[host_face.idle_count++] = fn;
}

void host_on_power_signal(host_signal_fn cut_off) {
  for (int i = 0; i < host_face.cut_off_count; ++i)
    if (host_face.cut_offs[i] == cut_off) return;
  if (host_face.cut_off_count == cut_off_slots) pc_table_full("cut-off steps", cut_off_slots);
  host_face.cut_offs[host_face.cut_off_count++] = cut_off;
}
