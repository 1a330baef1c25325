// Captures through the real Linux tty layer: rz31sim on a pty, the host serial binding on the
// PC's COM1, the host face's real clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "link/capture.h"
#include "link/serial.h"
#include "link/ticks.h"
#include "platform/host/host.h"
#include "platform/host/serial.h"
#include "platform/pc.h"

extern char** environ;

namespace {

struct Rz31sim {
  pid_t pid = -1;
  std::string pty;
};

uint64_t wall_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

// Starts rz31sim --pty and reads the pty's path from its first line, with a deadline.
Rz31sim start_rz31sim(const char* fault, const char* baud) {
  Rz31sim r;
  int out[2];
  if (pipe(out) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  const std::string picture = std::string(DORVAS_FIXTURES) + "/lopsided_p1.pbm";
  const char* argv[] = {RZ31SIM,        "--picture", picture.c_str(), "--fault", fault,
                        "--baud",       baud,        "--pty",         nullptr};
  if (posix_spawn(&r.pid, RZ31SIM, &fa, nullptr, const_cast<char**>(argv), environ) != 0)
    r.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  const uint64_t deadline = wall_ms() + 5000;
  char c = 0;
  while (r.pid > 0 && wall_ms() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (read(out[0], &c, 1) != 1 || c == '\n') break;
    r.pty += c;
  }
  close(out[0]);
  return r;
}

void stop_rz31sim(Rz31sim& r) {
  if (r.pid <= 0) return;
  kill(r.pid, SIGTERM);
  waitpid(r.pid, nullptr, 0);
  r.pid = -1;
}

void boot_link_on(const char* device) {
  host_boot();
  ASSERT_EQ(host_serial_bind(1, device, true), 0);
  esc_watch_off();
  break_hook_install();
  tick_hook_install();
  kbd_hook_install();
  timer_rate_mode();
}

void shut_link() {
  com_close();
  tick_hook_remove();
  kbd_hook_remove();
  timer_square_mode();
  break_hook_remove();
  host_serial_restore();
}

// The expected picture: the fixture's LcdImage bytes as stored beside the PBM.
std::string expected_picture() {
  std::string bytes;
  const std::string path = std::string(DORVAS_FIXTURES) + "/lopsided.raw";
  const int fd = open(path.c_str(), O_RDONLY);
  char buf[512];
  const ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf) : -1;
  if (fd >= 0) close(fd);
  if (n > 0) bytes.assign(buf, static_cast<size_t>(n));
  return bytes;
}

TEST(Pty, CapturesAgainstRz31simPacedAndInOneBurst) {
  const struct {
    const char* fault;
    StatusCode expected;
  } faults[] = {{"none", 0}, {"checksum", -6}, {"silence", 14}};
  const char* bauds[] = {"9600", "0"};
  for (const char* baud : bauds) {
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string("baud ") + baud + ", fault " + f.fault);
      Rz31sim sim = start_rz31sim(f.fault, baud);
      ASSERT_FALSE(sim.pty.empty());
      boot_link_on(sim.pty.c_str());
      ASSERT_EQ(com_open(1), 0);
      EXPECT_EQ(com_cable_ok(), 0);  // a pty reads as a connected cable
      rx_reset();
      esc_watch_on();
      std::memset(lcd_image.bytes, 0, sizeof lcd_image.bytes);
      const uint64_t start = wall_ms();
      EXPECT_EQ(capture_screen(), f.expected);
      esc_watch_off();
      if (f.expected == 0) {
        const std::string expected = expected_picture();
        ASSERT_EQ(expected.size(), 384u);
        EXPECT_EQ(std::memcmp(lcd_image.bytes, expected.data(), 384), 0);
        EXPECT_LT(wall_ms() - start, 1000u);
      }
      shut_link();
      stop_rz31sim(sim);
    }
  }
}

TEST(Pty, TheLineIsLockedWhileHeldAndRestoredAfter) {
  Rz31sim sim = start_rz31sim("none", "0");
  ASSERT_FALSE(sim.pty.empty());
  // Leave the far side cooked at 1200 baud, so a restore has something to show.
  termios before{};
  {
    const int fd = open(sim.pty.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    tcgetattr(fd, &before);
    before.c_lflag |= ICANON | ECHO;
    cfsetispeed(&before, B1200);
    cfsetospeed(&before, B1200);
    tcsetattr(fd, TCSANOW, &before);
    tcgetattr(fd, &before);
    close(fd);
  }
  boot_link_on(sim.pty.c_str());
  ASSERT_EQ(com_open(1), 0);
  // Held and locked: another binding of the same line is refused with a warning.
  EXPECT_EQ(host_serial_bind(2, sim.pty.c_str(), true), 1);
  shut_link();
  EXPECT_EQ(host_serial_bind(2, sim.pty.c_str(), true), 0);  // free again
  termios after{};
  const int fd = open(sim.pty.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  tcgetattr(fd, &after);
  close(fd);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
  stop_rz31sim(sim);
}

TEST(Pty, AVanishedLineReadsDsrOff) {
  Rz31sim sim = start_rz31sim("none", "0");
  ASSERT_FALSE(sim.pty.empty());
  boot_link_on(sim.pty.c_str());
  ASSERT_EQ(com_open(1), 0);
  EXPECT_EQ(com_cable_ok(), 0);
  stop_rz31sim(sim);  // the far side goes away, as an unplugged adapter does
  const uint64_t deadline = wall_ms() + 3000;
  while (com_cable_ok() == 0 && wall_ms() < deadline) tick_wait(1);
  EXPECT_EQ(com_cable_ok(), -1);
  shut_link();
}

TEST(Pty, AMissingDeviceGivenByTheUserIsReported) {
  host_boot();
  EXPECT_EQ(host_serial_bind(1, "/dev/does-not-exist-dorvas", true), 1);
  EXPECT_EQ(host_serial_bind(2, "/dev/does-not-exist-dorvas", false), 0);  // a default: quiet
  EXPECT_EQ(pc_peekw(pc_bda_seg, 0), 0);
}

}  // namespace
