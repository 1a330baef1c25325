// The host serial line's byte decoding and termios, as tables.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/serial.h"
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
      {12, 0x03, B9600, CS8, false, false, false},   // the link: 9600 8N1
      {384, 0x02, B300, CS7, false, false, false},   // 300 7N1
      {1, 0x1F, B115200, CS8, true, true, false},    // 115200 8E2
      {6, 0x0A, B19200, CS7, false, true, true},     // 19200 7O1
      {13, 0x03, B9600, CS8, false, false, false},   // 8861 baud: the nearest speed
      {12, 0x43, B9600, CS8, false, false, false},   // the break bit is not a format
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

}  // namespace
