// The host serial binding through the real Linux tty layer: rz31sim on a pty bound to the
// PC's COM1, the host face's real clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_files.h"
#include "link/capture.h"
#include "link/serial.h"
#include "link/ticks.h"
#include "link_fixture.h"
#include "platform/host/host.h"
#include "platform/host/notice.h"
#include "platform/host/serial/serial.h"
#include "platform/pc.h"
#include "rz31sim_spawn.h"

namespace {

uint64_t wall_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

const std::string picture = lopsided_p1;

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

// Host notices as the terminal would show them.
std::vector<std::string> notices;
bool keep_notice(const char* line) {
  notices.push_back(line);
  return true;
}
void watch_notices() {
  notices.clear();
  host_notice_show_with(keep_notice);
}
// Back to no display; what was kept is not for the report at exit.
void unwatch_notices() {
  host_notice_show_with(nullptr);
  if (std::FILE* sink = std::fopen("/dev/null", "w")) {
    host_notice_report(sink);
    std::fclose(sink);
  }
}
bool noticed(const std::string& line) {
  return std::find(notices.begin(), notices.end(), line) != notices.end();
}

// Idles the machine until done() or three seconds of wall time have passed.
template <typename Done>
bool idle_until(Done done) {
  const uint64_t deadline = wall_ms() + 3000;
  while (!done() && wall_ms() < deadline) tick_wait(1);
  return done();
}

// The expected picture: the fixture's LcdImage bytes as stored beside the PBM.
std::string expected_picture() { return lopsided_bytes(); }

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

// An adapter's name as udev makes it (a link in a private directory), so that a pty can stand
// in for the adapter: plugged in, the link points at it; unplugged, the link goes away, and no
// other program's pty can turn up under the name meanwhile.
struct AdapterName {
  bool plug(const std::string& pty) { return symlink(pty.c_str(), path.c_str()) == 0; }
  void unplug() { unlink(path.c_str()); }
  const HostTempDir dir{"dorvas-pty"};
  const std::string path = dir.path.empty() ? "" : dir.path + "/ttyUSB0";
};

TEST(HostSerial, AVanishedLineReadsDsrOff) {
  AdapterName name;
  Rz31simChild sim = start_rz31sim("none", "0");
  ASSERT_FALSE(sim.pty.empty());
  ASSERT_TRUE(name.plug(sim.pty));
  boot_link_on(name.path.c_str());
  ASSERT_EQ(com_open(1), 0);
  EXPECT_EQ(com_cable_ok(), 0);
  rz31sim_stop(&sim);  // the far side goes away, as an unplugged adapter does
  name.unplug();
  EXPECT_TRUE(idle_until([] { return com_cable_ok() != 0; }));
  EXPECT_EQ(com_cable_ok(), -1);
  shut_link();
}

TEST(HostSerial, AnAdapterThatComesBackIsOpenedAgainAtTheNextCableCheck) {
  AdapterName name;
  Rz31simChild first = start_rz31sim("none", "0");
  ASSERT_FALSE(first.pty.empty());
  ASSERT_TRUE(name.plug(first.pty));
  boot_link_on(name.path.c_str());
  watch_notices();
  ASSERT_EQ(com_open(1), 0);
  rx_reset();
  EXPECT_EQ(capture_screen(), 0);
  rz31sim_stop(&first);
  name.unplug();
  EXPECT_TRUE(idle_until([] { return com_cable_ok() != 0; }));
  EXPECT_TRUE(noticed("COM1 " + name.path + ": the device went away"));

  // Plugged in again under the same name: the next cable check finds it, no com_open needed.
  Rz31simChild second = start_rz31sim("none", "0");
  ASSERT_FALSE(second.pty.empty());
  ASSERT_TRUE(name.plug(second.pty));
  EXPECT_EQ(com_cable_ok(), 0);
  EXPECT_TRUE(noticed("COM1 " + name.path + ": back"));
  rx_reset();
  EXPECT_EQ(capture_screen(), 0);
  shut_link();
  rz31sim_stop(&second);
  unwatch_notices();
}

// Jumpers on a pty, which reads as a connected cable: DSR off gives the cable check's refusal,
// CTS on holds every send (the link sends while CTS reads 0).
TEST(HostSerial, JumpersFixWhatTheUartReadsOnTheModemLines) {
  Rz31simChild sim = start_rz31sim("none", "0");
  ASSERT_FALSE(sim.pty.empty());
  const struct {
    const char* jumpers;
    int16_t cable;
    StatusCode capture;
  } cases[] = {{"", 0, 0}, {",dsr=off", -1, 0}, {",cts=on", 0, -1}, {",dsr=on,cts=off", 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jumpers);
    boot_link_on((sim.pty + c.jumpers).c_str());
    ASSERT_EQ(com_open(1), 0);
    EXPECT_EQ(com_cable_ok(), c.cable);
    rx_reset();
    esc_watch_on();
    EXPECT_EQ(capture_screen(), c.capture);
    esc_watch_off();
    shut_link();
  }
  rz31sim_stop(&sim);
}

// A port another program holds (other, its descriptor) is refused to the program; once let
// go it is listed again with a notice, and the program's next open takes it and captures.
void expect_taken_once_let_go(int other, const std::string& pty) {
  EXPECT_EQ(com_open(1), -1);
  close(other);
  EXPECT_TRUE(idle_until([] { return pc_peekw(pc_bda_seg, 0) == 0x3F8; }));
  EXPECT_TRUE(noticed("COM1 " + pty + ": free now; System Setup (U, S, then 1) takes it"));
  ASSERT_EQ(com_open(1), 0);
  rx_reset();
  EXPECT_EQ(capture_screen(), 0);
}

// Another program takes the device after the machine booted, before the program reached for
// it: the port reads absent (the reason in a notice), and present again once it is let go.
TEST(HostSerial, APortHeldElsewhereReadsAbsentUntilItIsFree) {
  Rz31simChild sim = start_rz31sim("none", "0");
  ASSERT_FALSE(sim.pty.empty());
  boot_link_on(sim.pty.c_str());
  watch_notices();
  EXPECT_EQ(pc_peekw(pc_bda_seg, 0), 0x3F8);
  const int other = open(sim.pty.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_TRUE(idle_until([] { return pc_peekw(pc_bda_seg, 0) == 0; }));
  EXPECT_TRUE(noticed("COM1 " + sim.pty + ": the port reads absent: locked by another program"));
  expect_taken_once_let_go(other, sim.pty);
  shut_link();
  rz31sim_stop(&sim);
  unwatch_notices();
}

// Held by another program when the machine boots: absent (one line), then listed again once
// it is let go, as a card found again, so the program's next open of the port takes it.
TEST(HostSerial, APortHeldAtStartIsListedOnceItIsFree) {
  Rz31simChild sim = start_rz31sim("none", "0");
  ASSERT_FALSE(sim.pty.empty());
  const int other = open(sim.pty.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  host_boot();
  watch_notices();
  EXPECT_EQ(host_serial_bind(1, sim.pty.c_str(), true), 1);
  link_hooks_install();
  EXPECT_EQ(pc_peekw(pc_bda_seg, 0), 0);
  expect_taken_once_let_go(other, sim.pty);
  shut_link();
  rz31sim_stop(&sim);
  unwatch_notices();
}

// While the line is open it is in exclusive mode: a plain open() by an unprivileged program
// that takes no lock is refused (root's is not), and allowed again once the line is closed.
TEST(HostSerial, AnOpenLineRefusesAnUnprivilegedOpener) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can open the line as another user";
  Rz31simChild sim = start_rz31sim("none", "0");
  ASSERT_FALSE(sim.pty.empty());
  ASSERT_EQ(chmod(sim.pty.c_str(), 0666), 0);  // so that only exclusive mode can refuse
  const std::string err = "/tmp/dorvas-excl-" + std::to_string(getpid());
  auto nobody_opens = [&] {
    const std::string cmd =
        "setpriv --reuid=65534 --regid=65534 --clear-groups -- sh -c 'exec 3<>" + sim.pty + "' 2>" + err;
    return std::system(cmd.c_str()) == 0;
  };
  EXPECT_TRUE(nobody_opens()) << get_file(err);
  boot_link_on(sim.pty.c_str());
  ASSERT_EQ(com_open(1), 0);
  EXPECT_FALSE(nobody_opens());
  EXPECT_NE(get_file(err).find("busy"), std::string::npos) << get_file(err);
  const int root_fd = open(sim.pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(root_fd, 0);  // exclusive mode does not stop root
  if (root_fd >= 0) close(root_fd);
  shut_link();
  EXPECT_TRUE(nobody_opens()) << get_file(err);
  std::remove(err.c_str());
  rz31sim_stop(&sim);
}

// A pty takes 8 data bits without parity only: a PC line programmed 7E1 is told so.
TEST(HostSerial, WhatTheDeviceDidNotTakeIsNoticed) {
  Rz31simChild sim = start_rz31sim("none", "0");
  ASSERT_FALSE(sim.pty.empty());
  boot_link_on(sim.pty.c_str());
  watch_notices();
  ASSERT_EQ(com_open(1), 0);
  rx_reset();
  EXPECT_TRUE(notices.empty());  // 9600 8N1, as the link programs it, is taken
  pc_outp(0x3FB, 0x1A);
  pc_pump();
  EXPECT_TRUE(noticed("COM1 " + sim.pty + ": asked for 9600 7E1, the device took 9600 8N1"));
  shut_link();
  rz31sim_stop(&sim);
  unwatch_notices();
}

TEST(HostSerial, TheBuiltInCalculatorAnswersInRealTime) {
  const std::string p4 = "calc:" + lopsided_p4;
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
  EXPECT_EQ(host_serial_bind(4, lopsided_raw.c_str(), true), 1);  // a plain file
  EXPECT_EQ(pc_peekw(pc_bda_seg, 0), 0);
}

}  // namespace
