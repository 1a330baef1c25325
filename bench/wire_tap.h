// A wire tap between rz31grab and rz31sim for the web server's benchmarks: bytes from
// rz31grab go to the calculator, the calculator's go back, and the time of each reply's last
// byte is noted (wall clock, ms: the browser's Date.now() is on it too). rz31grab opens the tap's pty (line);
// the tap opens rz31sim's as the PC would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct WireTap {
  int grab_side = -1;  // our pty master; rz31grab opens its slave
  int calc_side = -1;  // rz31sim's pty
  std::string line;    // the path rz31grab opens
  int reply_count = 0;
  std::vector<int64_t> reply_end_ms;  // one a reply, in order
};

inline int64_t wire_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// False when a pty could not be made or opened.
inline bool wire_tap_open(WireTap* t, const std::string& calc_pty) {
  t->grab_side = posix_openpt(O_RDWR | O_NOCTTY);
  if (t->grab_side < 0 || grantpt(t->grab_side) != 0 || unlockpt(t->grab_side) != 0) return false;
  t->line = ptsname(t->grab_side);
  t->calc_side = open(calc_pty.c_str(), O_RDWR | O_NOCTTY);
  if (t->calc_side < 0) return false;
  termios raw{};
  tcgetattr(t->calc_side, &raw);
  cfmakeraw(&raw);
  tcsetattr(t->calc_side, TCSANOW, &raw);
  return true;
}

// Moves what is there on both sides, waiting at most timeout_ms for it.
inline void wire_tap_pump(WireTap* t, int timeout_ms) {
  constexpr int reply_bytes = 2 + 4 + 384 + 2;
  pollfd p[2] = {{t->grab_side, POLLIN, 0}, {t->calc_side, POLLIN, 0}};
  if (poll(p, 2, timeout_ms) <= 0) return;
  char buf[512];
  if (p[0].revents & POLLIN) {
    const ssize_t n = read(t->grab_side, buf, sizeof buf);
    if (n > 0) t->reply_count = 0;  // the PC speaks only to ask for the next picture
    if (n > 0 && write(t->calc_side, buf, static_cast<size_t>(n)) != n) std::perror("tap");
  }
  if (p[1].revents & POLLIN) {
    const ssize_t n = read(t->calc_side, buf, sizeof buf);
    if (n > 0 && write(t->grab_side, buf, static_cast<size_t>(n)) != n) std::perror("tap");
    if (n > 0 && t->reply_count < reply_bytes && (t->reply_count += static_cast<int>(n)) >= reply_bytes)
      t->reply_end_ms.push_back(wire_now_ms());
  }
}
