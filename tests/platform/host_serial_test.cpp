// The host serial line's bindings, device checks, byte decoding and termios, as tables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/host/serial/serial.h"
#include "platform/pc.h"
#include "platform/peer_line.h"
#include "platform/sim/sim.h"
#include "platform/uart8250.h"

namespace {

struct Decoded {
  uint8_t byte;
  uint8_t errors;
  bool operator==(const Decoded&) const = default;
};

TEST(SerialLine, ParmrkMarksBecomeLsrBits) {
  const struct {
    const char* name;
    std::vector<uint8_t> in;
    std::vector<Decoded> out;
  } cases[] = {
      {"plain bytes", {0x80, 0x56}, {{0x80, 0}, {0x56, 0}}},
      {"a real FFh arrives doubled", {0xFF, 0xFF, 0x01}, {{0xFF, 0}, {0x01, 0}}},
      {"a break", {0x41, 0xFF, 0x00, 0x00}, {{0x41, 0}, {0x00, uart_lsr_bi}}},
      {"a parity or framing error", {0xFF, 0x00, 0x6D}, {{0x6D, uart_lsr_fe}}},
      {"FFh FFh then a mark", {0xFF, 0xFF, 0xFF, 0x00, 0x12}, {{0xFF, 0}, {0x12, uart_lsr_fe}}},
      {"a mark split across reads", {0xFF}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParmrkDecoder d{};
    std::vector<Decoded> got;
    for (uint8_t in : c.in) {
      Decoded o{};
      if (parmrk_feed(&d, in, &o.byte, &o.errors)) got.push_back(o);
    }
    EXPECT_EQ(got, c.out);
  }
}

TEST(SerialLine, TermiosFollowsTheDivisorAndLineControl) {
  const struct {
    uint16_t divisor;
    uint8_t lcr;
    speed_t speed;
    tcflag_t size;
    bool two_stop, parity, odd;
  } cases[] = {
      {12, 0x03, B9600, CS8, false, false, false},  // the link: 9600 8N1
      {384, 0x02, B300, CS7, false, false, false},  // 300 7N1
      {1, 0x1F, B115200, CS8, true, true, false},   // 115200 8E2
      {6, 0x0A, B19200, CS7, false, true, true},    // 19200 7O1
      {13, 0x03, B9600, CS8, false, false, false},  // 8861 baud: the nearest speed
      {12, 0x43, B9600, CS8, false, false, false},  // the break bit is not a format
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.divisor * 1000 + c.lcr);
    termios t{};
    serial_termios_make(&t, c.divisor, c.lcr);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ(t.c_iflag & (INPCK | PARMRK | IGNBRK | BRKINT | IGNPAR), tcflag_t(INPCK | PARMRK));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
  }
}

TEST(SerialLine, BindingValuesSplitIntoTheirTargetAndJumpers) {
  using J = Jumper;
  const struct {
    const char* value;
    const char* target;  // null: refused
    SerialJumpers jumpers;
    const char* why;
  } cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0", {}, ""},
      {"/dev/ttyUSB0,dsr=on", "/dev/ttyUSB0", {.dsr = J::on}, ""},
      {"calc,cts=on,ri=off,dcd=line", "calc", {.cts = J::on, .ri = J::off}, ""},
      {"calc:pic.pbm,dsr=off,dsr=on", "calc:pic.pbm", {.dsr = J::on}, ""},  // the last wins
      {",dsr=on", nullptr, {}, "no device named"},
      {"/dev/ttyUSB0,dtr=on", nullptr, {}, "unknown jumper dtr (dsr, cts, dcd or ri)"},
      {"/dev/ttyUSB0,dsr=yes", nullptr, {}, "dsr takes on, off or line"},
      {"/dev/ttyUSB0,cts", nullptr, {}, "cts takes on, off or line"},
      {"/dev/ttyUSB0,", nullptr, {}, "a comma with no jumper after it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    static SerialBinding b;
    std::string why;
    const int r = serial_binding_parse(c.value, &b, &why);
    EXPECT_STREQ(why.c_str(), c.why);
    ASSERT_EQ(r, c.target ? 0 : -1);
    if (!c.target) continue;
    EXPECT_STREQ(b.target, c.target);
    EXPECT_EQ(b.jumpers.dsr, c.jumpers.dsr);
    EXPECT_EQ(b.jumpers.cts, c.jumpers.cts);
    EXPECT_EQ(b.jumpers.dcd, c.jumpers.dcd);
    EXPECT_EQ(b.jumpers.ri, c.jumpers.ri);
  }
  // A path no system takes is refused whole, never cut to fit.
  static SerialBinding b;
  std::string why;
  EXPECT_EQ(serial_binding_parse(("/dev/" + std::string(PATH_MAX, 'x')).c_str(), &b, &why), -1);
  EXPECT_EQ(why, "File name too long");
}

TEST(SerialLine, JumpersFixTheirLineAndLeaveTheOthers) {
  using J = Jumper;
  const struct {
    SerialJumpers jumpers;
    uint8_t line, read;
  } cases[] = {
      {{}, uart_msr_dsr | uart_msr_dcd, uart_msr_dsr | uart_msr_dcd},
      {{.dsr = J::on}, 0, uart_msr_dsr},  // a three-wire cable
      {{.dsr = J::off}, uart_msr_dsr | uart_msr_cts, uart_msr_cts},
      {{.cts = J::on, .dcd = J::off}, uart_msr_dcd, uart_msr_cts},
      {{.ri = J::on}, uart_msr_dsr, uart_msr_dsr | uart_msr_ri},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.line) * 256 + c.read);
    EXPECT_EQ(serial_jumpers_apply(c.jumpers, c.line), c.read);
  }
}

// Devices as the binding looks at them, without opening any.
// Why path cannot serve as a COM port, or "(usable)".
std::string refusal_of(const std::string& path) {
  std::string why;
  return serial_device_check(path.c_str(), &why) == 0 ? "(usable)" : why;
}

TEST(SerialLine, OnlyASerialLineNobodyHoldsServesAPort) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string pty = ttyname(slave);
  const HostTempDir temp("dorvas-serial");
  const std::string& dir = temp.path;
  ASSERT_FALSE(dir.empty());
  const std::string file = dir + "/plain", link = dir + "/ttyUSB0";
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0666));
  ASSERT_EQ(symlink(pty.c_str(), link.c_str()), 0);
  const std::string long_name = "/dev/" + std::string(300, 'x');
  const struct {
    std::string path;
    const char* why;  // null: usable
  } cases[] = {
      {pty, nullptr},
      {link, nullptr},  // a symlink, as /dev/serial/by-id names an adapter
      {"/dev/null", "not a serial device"},
      {"/dev/zero", "not a serial device"},
      {"/dev/tty", "not a serial device"},
      {file, "not a serial device"},
      {dir, "not a serial device"},
      {"/dev/does-not-exist-dorvas", "No such file or directory"},
      {long_name, "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(refusal_of(c.path), c.why ? c.why : "(usable)");
  }
  // Held by another program (an flock on its own descriptor), through the link as well.
  const int other = open(pty.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(refusal_of(link), "locked by another program");
  std::string why;
  EXPECT_EQ(serial_device_check_path(link.c_str(), &why), 0);  // the lock apart, it serves
  EXPECT_TRUE(serial_device_locked(link.c_str()));
  EXPECT_FALSE(serial_device_locked(link.c_str(), getpid()));  // a lock of our own
  close(other);
  EXPECT_EQ(refusal_of(pty), "(usable)");
  // The program's own terminal: the same device on its standard input.
  const int saved_stdin = dup(0);
  dup2(slave, 0);
  const std::string own = refusal_of(pty);
  dup2(saved_stdin, 0);
  close(saved_stdin);
  EXPECT_EQ(own, "not a serial device");
  close(slave);
  close(master);
}

TEST(SerialLine, ReadBackSaysWhatTheDeviceDidNotTake) {
  termios asked{};
  serial_termios_make(&asked, 48, 0x1A);  // 2400 7E1
  const struct {
    const char* name;
    void (*change)(termios*);
    const char* why;  // null: taken
  } cases[] = {
      {"as asked", [](termios*) {}, nullptr},
      {"parity dropped and 8 bits forced, as a pty does",
       [](termios* t) { t->c_cflag = (t->c_cflag & ~(CSIZE | PARENB)) | CS8; },
       "asked for 2400 7E1, the device took 2400 8N1"},
      {"another speed", [](termios* t) { cfsetospeed(t, B9600); },
       "asked for 2400 7E1, the device took 9600 7E1"},
      {"stick parity unsupported", [](termios* t) { t->c_cflag |= CMSPAR; },
       "asked for 2400 7E1, the device took 2400 7S1"},
      {"no error marking", [](termios* t) { t->c_iflag &= ~static_cast<tcflag_t>(PARMRK); },
       "asked for a raw line at 2400 7E1 with marked line errors, the device kept other modes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    termios got = asked;
    c.change(&got);
    std::string why;
    EXPECT_EQ(serial_termios_took(asked, got, &why) == 0, c.why == nullptr);
    EXPECT_EQ(why, c.why ? c.why : "");
  }
}

// On the host, machine time is the wall clock: a process that the scheduler (or the machine's
// hypervisor) stops for longer than a character time, between a byte's arrival and the ISR's
// read, must not overrun the UART, which no real PC reading its line would do. The built-in
// calculator holds each byte until RBR was read; here the stops are sim time without a read.
TEST(SerialLine, TheBuiltInCalculatorWaitsForEachByteToBeRead) {
  constexpr uint16_t com1 = 0x3F8;
  sim_boot();
  ASSERT_EQ(host_serial_bind(1, "calc", true), 0);
  pc_outp(com1 + 3, 0x80);
  pc_outp(com1 + 0, 12);
  pc_outp(com1 + 1, 0);
  pc_outp(com1 + 3, 0x03);
  for (const uint8_t b : {0x00, 0x6D}) {
    while (!(pc_inp(com1 + 5) & uart_lsr_thre)) pc_idle();
    pc_outp(com1, b);
  }
  std::vector<uint8_t> reply;
  for (uint64_t quiet_until = pc_now_ns() + 50 * sim_ms; pc_now_ns() < quiet_until;) {
    sim_run_until(pc_now_ns() + 3 * peer_char_ns);  // the process stopped, RBR unread
    const uint8_t lsr = pc_inp(com1 + 5);
    if (!(lsr & uart_lsr_dr)) continue;
    ASSERT_EQ(lsr & 0x1E, 0) << "byte " << reply.size();
    reply.push_back(pc_inp(com1));
    quiet_until = pc_now_ns() + 50 * sim_ms;
  }
  ASSERT_EQ(reply.size(), 2u + 4u + 384u + 2u);
  EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 6),
            (std::vector<uint8_t>{0x80, 0x56, 0x80, 0x15, 0x80, 0x01}));
  uint16_t sum = 0;
  for (size_t i = 6; i < 6 + 384; ++i) sum = static_cast<uint16_t>(sum + reply[i]);
  EXPECT_EQ(reply[390] | (reply[391] << 8), sum);
}

}  // namespace
