// Raw termios from the UART's divisor and LCR, and the PARMRK decoder.
#include "platform/host/serial/serial.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/uart8250.h"

namespace {

struct SpeedRow {
  uint32_t baud;
  speed_t speed;
};
constexpr SpeedRow speeds[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},      {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},    {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

constexpr tcflag_t data_bits[4] = {CS5, CS6, CS7, CS8};

// What makes the line raw with marked line errors, beside its speed and format.
constexpr tcflag_t raw_iflag = IGNBRK | BRKINT | IGNPAR | INPCK | PARMRK | ISTRIP | IXON | IXOFF;
constexpr tcflag_t raw_lflag = ICANON | ECHO | ISIG | IEXTEN;
constexpr tcflag_t raw_cflag = CRTSCTS | CLOCAL | CREAD;

uint32_t baud_of(speed_t s) {
  for (const SpeedRow& row : speeds)
    if (row.speed == s) return row.baud;
  return 0;
}

// "9600 8N1": speed, data bits, parity (N, E, O, M or S for stick parity), stop bits.
void describe(const termios& t, char* out, size_t size) {
  const tcflag_t c = t.c_cflag;
  const int bits = (c & CSIZE) == CS5 ? 5 : (c & CSIZE) == CS6 ? 6 : (c & CSIZE) == CS7 ? 7 : 8;
  char parity = 'N';
  if (c & PARENB) parity = (c & CMSPAR) ? ((c & PARODD) ? 'M' : 'S') : ((c & PARODD) ? 'O' : 'E');
  std::snprintf(out, size, "%u %d%c%d", static_cast<unsigned>(baud_of(cfgetospeed(&t))), bits, parity,
                (c & CSTOPB) ? 2 : 1);
}

}  // namespace

int serial_termios_took(const termios& asked, const termios& got, std::string* why) {
  char a[32], g[32];
  describe(asked, a, sizeof a);
  describe(got, g, sizeof g);
  if (std::strcmp(a, g) != 0 || cfgetispeed(&asked) != cfgetispeed(&got)) {
    *why = std::string("asked for ") + a + ", the device took " + g;
    return -1;
  }
  if ((asked.c_iflag ^ got.c_iflag) & raw_iflag || (asked.c_lflag ^ got.c_lflag) & raw_lflag ||
      (asked.c_cflag ^ got.c_cflag) & raw_cflag) {
    *why =
        std::string("asked for a raw line at ") + a + " with marked line errors, the device kept other modes";
    return -1;
  }
  return 0;
}

speed_t serial_speed_for(uint16_t divisor) {
  const uint32_t baud = uart_clock_hz / (divisor ? divisor : 65536u);
  speed_t best = B50;
  uint32_t best_diff = UINT32_MAX;
  for (const SpeedRow& s : speeds) {
    const uint32_t diff = s.baud > baud ? s.baud - baud : baud - s.baud;
    if (diff < best_diff) best_diff = diff, best = s.speed;
  }
  return best;
}

void serial_termios_make(termios* t, uint16_t divisor, uint8_t lcr) {
  cfmakeraw(t);
  t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | IXON | IXOFF | ISTRIP);
  t->c_iflag |= INPCK | PARMRK;
  t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  t->c_cflag |= CREAD | CLOCAL | data_bits[lcr & 3];
  if (lcr & 0x04) t->c_cflag |= CSTOPB;
  if (lcr & 0x08) {
    t->c_cflag |= PARENB;
    if (!(lcr & 0x10)) t->c_cflag |= PARODD;
    if (lcr & 0x20) t->c_cflag |= CMSPAR;  // stick parity
  }
  t->c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when empty, never a read of 0
  t->c_cc[VTIME] = 0;
  const speed_t s = serial_speed_for(divisor);
  cfsetispeed(t, s);
  cfsetospeed(t, s);
}

int parmrk_feed(ParmrkDecoder* d, uint8_t in, uint8_t* byte, uint8_t* error_bits) {
  switch (d->state) {
    case 0:
      if (in == 0xFF) {
        d->state = 1;
        return 0;
      }
      *byte = in;
      *error_bits = 0;
      return 1;
    case 1:
      if (in == 0xFF) {  // a real FFh, doubled by the kernel
        d->state = 0;
        *byte = 0xFF;
        *error_bits = 0;
        return 1;
      }
      if (in == 0x00) {
        d->state = 2;
        return 0;
      }
      d->state = 0;  // not a mark the kernel makes: pass the byte on
      *byte = in;
      *error_bits = 0;
      return 1;
    default:
      d->state = 0;
      *byte = in;
      // FFh 00h 00h is a break (or a 00h with a bad frame, which the kernel writes alike).
      *error_bits = in == 0x00 ? uart_lsr_bi : uart_lsr_fe;
      return 1;
  }
}
