// The host serial binding through the real Linux tty layer: rz31sim on a pty bound to the
// PC's COM1, the host face's real clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host_files.h"
#include "link/capture.h"
#include "link/serial.h"
#include "link/ticks.h"
#include "link_fixture.h"
#include "platform/host/host.h"
#include "platform/host/serial.h"
#include "platform/pc.h"
#include "rz31sim_spawn.h"

namespace {

uint64_t wall_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

const std::string picture = std::string(DORVAS_FIXTURES) + "/lopsided_p1.pbm";

Rz31simChild start_rz31sim(const char* fault, const char* baud) {
  return rz31sim_start(RZ31SIM, picture.c_str(), fault, baud);
}

void boot_link_on(const char* device) {
  host_boot();
  ASSERT_EQ(host_serial_bind(1, device, true), 0);
  link_hooks_install();
}

void shut_link() {
  com_close();
  link_hooks_remove();
  host_serial_restore();
}

// The expected picture: the fixture's LcdImage bytes as stored beside the PBM.
std::string expected_picture() { return get_file(std::string(DORVAS_FIXTURES) + "/lopsided.raw"); }

TEST(HostSerial, CapturesAgainstRz31simPacedAndInOneBurst) {
  const struct {
    const char* fault;
    StatusCode expected;
  } faults[] = {{"none", 0}, {"checksum", -6}, {"silence", 14}};
  const char* bauds[] = {"9600", "0"};
  for (const char* baud : bauds) {
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string("baud ") + baud + ", fault " + f.fault);
      Rz31simChild sim = start_rz31sim(f.fault, baud);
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
        // The fixture carries an FFh, which the tty layer doubles under PARMRK.
        EXPECT_NE(expected.find('\xFF'), std::string::npos);
        EXPECT_EQ(std::memcmp(lcd_image.bytes, expected.data(), 384), 0);
        EXPECT_LT(wall_ms() - start, 1000u);
      }
      shut_link();
      rz31sim_stop(&sim);
    }
  }
}

TEST(HostSerial, TheLineIsLockedWhileHeldAndRestoredAfter) {
  Rz31simChild sim = start_rz31sim("none", "0");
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
  // Bound at boot but not opened: nobody holds it yet.
  EXPECT_EQ(host_serial_bind(2, sim.pty.c_str(), true), 0);
  ASSERT_EQ(com_open(1), 0);
  // Held and locked from the first access: another binding of it is refused with a warning.
  EXPECT_EQ(host_serial_bind(2, sim.pty.c_str(), true), 1);
  com_close();
  link_hooks_remove();
  pc_run_stop_steps();  // the way out every end takes: the line goes back as it was found
  EXPECT_EQ(host_serial_bind(2, sim.pty.c_str(), true), 0);  // free again
  termios after{};
  const int fd = open(sim.pty.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  tcgetattr(fd, &after);
  close(fd);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
  rz31sim_stop(&sim);
}

TEST(HostSerial, AVanishedLineReadsDsrOff) {
  Rz31simChild sim = start_rz31sim("none", "0");
  ASSERT_FALSE(sim.pty.empty());
  boot_link_on(sim.pty.c_str());
  ASSERT_EQ(com_open(1), 0);
  EXPECT_EQ(com_cable_ok(), 0);
  rz31sim_stop(&sim);  // the far side goes away, as an unplugged adapter does
  const uint64_t deadline = wall_ms() + 3000;
  while (com_cable_ok() == 0 && wall_ms() < deadline) tick_wait(1);
  EXPECT_EQ(com_cable_ok(), -1);
  shut_link();
}

TEST(HostSerial, AnAdapterThatComesBackIsOpenedAgainAtTheNextOpen) {
  // The line is named by a link, as udev names an adapter, so a new pty can stand in for the
  // adapter plugged in again.
  char dir[] = "/tmp/dorvas-pty-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/ttyUSB0";
  Rz31simChild first = start_rz31sim("none", "0");
  ASSERT_FALSE(first.pty.empty());
  ASSERT_EQ(symlink(first.pty.c_str(), link.c_str()), 0);
  boot_link_on(link.c_str());
  ASSERT_EQ(com_open(1), 0);
  rx_reset();
  EXPECT_EQ(capture_screen(), 0);
  rz31sim_stop(&first);
  const uint64_t deadline = wall_ms() + 3000;
  while (com_cable_ok() == 0 && wall_ms() < deadline) tick_wait(1);
  EXPECT_EQ(com_cable_ok(), -1);

  Rz31simChild second = start_rz31sim("none", "0");
  ASSERT_FALSE(second.pty.empty());
  unlink(link.c_str());
  ASSERT_EQ(symlink(second.pty.c_str(), link.c_str()), 0);
  com_close();
  ASSERT_EQ(com_open(1), 0);
  EXPECT_EQ(com_cable_ok(), 0);
  rx_reset();
  EXPECT_EQ(capture_screen(), 0);
  shut_link();
  rz31sim_stop(&second);
  unlink(link.c_str());
  rmdir(dir);
}

TEST(HostSerial, TheBuiltInCalculatorAnswersInRealTime) {
  const std::string p4 = "calc:" + std::string(DORVAS_FIXTURES) + "/lopsided_p4.pbm";
  const std::string expected = expected_picture();
  ASSERT_EQ(expected.size(), 384u);
  const struct {
    const char* binding;
    bool lopsided;
  } cases[] = {{"calc", false}, {p4.c_str(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binding);
    boot_link_on(c.binding);
    ASSERT_EQ(com_open(1), 0);
    EXPECT_EQ(com_cable_ok(), 0);
    rx_reset();
    const uint64_t start = wall_ms();
    EXPECT_EQ(capture_screen(), 0);
    EXPECT_GE(wall_ms() - start, 400u);  // paced as the cable is
    if (c.lopsided) {
      EXPECT_EQ(std::memcmp(lcd_image.bytes, expected.data(), 384), 0);
    } else {
      EXPECT_EQ(lcd_image.bytes[8 * 24], 0xFF);  // the demo graph's x axis
    }
    shut_link();
  }
}

TEST(HostSerial, AMissingDeviceGivenByTheUserIsReported) {
  host_boot();
  EXPECT_EQ(host_serial_bind(1, "/dev/does-not-exist-dorvas", true), 1);
  EXPECT_EQ(host_serial_bind(2, "/dev/does-not-exist-dorvas", false), 0);  // a default: quiet
  EXPECT_EQ(host_serial_bind(3, "calc:/dev/does-not-exist-dorvas", true), 1);
  EXPECT_EQ(host_serial_bind(4, DORVAS_FIXTURES "/lopsided.raw", true), 1);  // a plain file
  EXPECT_EQ(pc_peekw(pc_bda_seg, 0), 0);
}

}  // namespace
