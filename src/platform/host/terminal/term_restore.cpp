// The terminal given back from a signal handler: prepared descriptors and bytes, no stdio.
#include "platform/host/terminal/term_restore.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

namespace {

// One shared record: attach and term_restore_screen fill it while the program runs, and the
// cut-off and term_restore_now read it, possibly from a signal handler. A descriptor of -1 means
// absent, and its step is skipped.
struct TermRestore {
  int tty_fd = -1;    // the settings are put back here
  int leave_fd = -1;  // our own non-blocking descriptor of the terminal, for the leave bytes
  int null_fd = -1;
  termios original{};
  bool have_original = false;
  char leave[256] = {};
  volatile sig_atomic_t leave_len = 0;
  volatile sig_atomic_t screen_fd = -1;
  volatile sig_atomic_t cut = 0;
  volatile sig_atomic_t done = 0;
};

TermRestore term_restore;

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Writes the leave bytes while the terminal takes them, for at most term_leave_wait_ms.
void send_leave() {
  const int fd = term_restore.leave_fd;
  const char* p = term_restore.leave;
  long left = term_restore.leave_len;
  const long deadline = now_ms() + term_leave_wait_ms;
  while (fd >= 0 && left > 0) {
    // Measured again on each pass, so interruptions and partial writes share one budget: after 150
    // ms of 200, poll gets at most 50.
    const long wait = deadline - now_ms();
    if (wait <= 0) return;
    pollfd pfd{fd, POLLOUT, 0};
    if (poll(&pfd, 1, static_cast<int>(wait)) <= 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    const ssize_t n = write(fd, p, static_cast<size_t>(left));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    p += n;
    left -= n;
  }
}

}  // namespace

void term_restore_attach(int settings_fd, int out_fd, const termios* original) {
  term_restore.tty_fd = settings_fd;
  term_restore.have_original = original != nullptr;
  if (original) term_restore.original = *original;
  if (term_restore.null_fd < 0) term_restore.null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  char name[PATH_MAX];
  if (term_restore.leave_fd < 0 && ttyname_r(out_fd, name, sizeof name) == 0)
    term_restore.leave_fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // A new attach rearms both one-time steps; the descriptors opened above are kept for reuse.
  term_restore.cut = 0;
  term_restore.done = 0;
}

void term_restore_screen(int screen_fd, const char* leave) {
  term_restore.leave_len = 0;  // a handler in between sends nothing rather than half
  // Capped at the 256 bytes of the buffer; no NUL is stored, since send_leave goes by leave_len
  // alone.
  const size_t n = leave ? strnlen(leave, sizeof term_restore.leave) : 0;
  std::memcpy(term_restore.leave, leave ? leave : "", n);
  term_restore.leave_len = static_cast<sig_atomic_t>(n);
  term_restore.screen_fd = screen_fd;
}

void term_restore_cut_off() {
  const int fd = term_restore.screen_fd;
  // With no screen taken, cut stays 0, so term_restore_is_cut_off still answers false.
  if (term_restore.cut || fd < 0 || term_restore.null_fd < 0) return;
  // The descriptor number stays valid for ncurses, while leave_fd, opened separately, still
  // reaches the terminal.
  dup2(term_restore.null_fd, fd);
  term_restore.cut = 1;
}

bool term_restore_is_cut_off() { return term_restore.cut; }

void term_restore_now() {
  if (term_restore.done) return;
  // Set before the work, so a signal arriving during it returns at once instead of sending the
  // bytes twice.
  term_restore.done = 1;
  const int saved = errno;
  const bool screen_taken = term_restore.screen_fd >= 0;
  term_restore_cut_off();
  if (screen_taken) send_leave();
  // TCSADRAIN would wait for pending output, which a stopped terminal may never take.
  if (term_restore.have_original) tcsetattr(term_restore.tty_fd, TCSANOW, &term_restore.original);
  errno = saved;
}
