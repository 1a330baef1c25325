// A host serial device on the line side of a UART.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/host.h"
#include "platform/host/serial.h"
#include "platform/host/serial_line.h"
#include "platform/pc.h"
#include "platform/uart8250.h"

namespace {

constexpr int rx_queue_slots = 4096;
constexpr int tx_queue_slots = 256;
constexpr uint8_t mcr_dtr = 0x01, mcr_rts = 0x02;
// While bytes keep coming, the line is read every few character times instead of woken for
// each byte: the program sees them no later than a few milliseconds after the wire, and the
// machine sleeps through most of a reception.
constexpr uint64_t batch_chars = 4;

struct RxItem {
  uint8_t byte;
  uint8_t errors;
};

struct HostLine {
  bool attached;      // bound to a UART (fd and timers mean something)
  int com;
  char path[256];
  int fd;             // -1 while closed
  bool opened_once;   // the program has touched the UART
  bool vanished;      // the device went away; reopened at the next MCR write
  bool modem_lines;   // TIOCMGET works (not a pty)
  bool break_on;
  termios original;   // as found at open: restored on every way out
  termios current;    // as applied
  ParmrkDecoder parmrk;
  uint32_t overruns;  // TIOCGICOUNT's count at the last look
  bool have_icount;
  RxItem rx[rx_queue_slots];
  int rx_head, rx_count;
  uint8_t tx[tx_queue_slots];
  int tx_head, tx_count;
  int hand_timer;     // hands the next byte once the ISR is done with the last
  int read_timer;     // reads again while bytes keep coming
  bool batching;      // reading on read_timer, not on POLLIN
};

struct HostLines {
  HostLine line[uart_ports];
  bool stop_registered;
};

HostLines host_lines;

void close_line(HostLine& l, bool restore);

// A machine reset unbinds every port (the UARTs go with it): lines go back as found.
PcResetHook reset_hook{[] {
  for (HostLine& l : host_lines.line) {
    close_line(l, true);
    l = {};
  }
}};

void on_fd(void* ctx, int fd, short revents);

void watch(HostLine& l) {
  short ev = !l.batching && l.rx_count < rx_queue_slots ? POLLIN : 0;
  if (l.tx_count > 0) ev |= POLLOUT;
  host_watch_fd(l.fd, ev, on_fd, &l);
}

void close_line(HostLine& l, bool restore) {
  // A line never attached is still zeroed: its fd 0 is the terminal's, not its own.
  if (!l.attached || l.fd < 0) return;
  host_unwatch_fd(l.fd);
  if (restore) {
    if (l.break_on) ioctl(l.fd, TIOCCBRK);
    tcsetattr(l.fd, TCSANOW, &l.original);
  }
  flock(l.fd, LOCK_UN);
  close(l.fd);
  l.fd = -1;
  l.break_on = false;
  l.batching = false;
  pc_timer_disarm(l.read_timer);
  l.tx_count = l.tx_head = 0;
}

void vanish(HostLine& l) {
  close_line(l, false);
  l.vanished = true;
  uart_modem_changed(l.com);
}

// The one place the termios changes: next from the UART, applied only when it differs.
void apply_format(HostLine& l) {
  if (l.fd < 0) return;
  termios next = l.current;
  serial_termios_make(&next, uart_divisor(l.com), uart_lcr(l.com));
  if (std::memcmp(&next, &l.current, sizeof next) != 0) {
    if (tcsetattr(l.fd, TCSANOW, &next) == 0) l.current = next;
  }
  const bool want_break = uart_lcr(l.com) & uart_lcr_break;
  if (want_break != l.break_on) {
    ioctl(l.fd, want_break ? TIOCSBRK : TIOCCBRK);
    l.break_on = want_break;
  }
}

void apply_modem(HostLine& l) {
  if (l.fd < 0 || !l.modem_lines) return;
  int bits = 0;
  if (ioctl(l.fd, TIOCMGET, &bits) != 0) return;
  const uint8_t mcr = uart_mcr(l.com);
  bits &= ~(TIOCM_DTR | TIOCM_RTS);
  if (mcr & mcr_dtr) bits |= TIOCM_DTR;
  if (mcr & mcr_rts) bits |= TIOCM_RTS;
  ioctl(l.fd, TIOCMSET, &bits);
}

bool open_line(HostLine& l) {
  const int fd = open(l.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || tcgetattr(fd, &l.original) != 0) {
    close(fd);
    return false;
  }
  l.fd = fd;
  l.vanished = false;
  l.current = l.original;
  l.parmrk = {};
  l.rx_count = l.rx_head = 0;
  int bits = 0;
  l.modem_lines = ioctl(fd, TIOCMGET, &bits) == 0;
  serial_icounter_struct ic{};
  l.have_icount = ioctl(fd, TIOCGICOUNT, &ic) == 0;
  l.overruns = l.have_icount ? static_cast<uint32_t>(ic.overrun + ic.buf_overrun) : 0;
  tcflush(fd, TCIOFLUSH);
  if (!host_lines.stop_registered) {
    pc_at_stop(host_serial_restore);
    host_lines.stop_registered = true;
  }
  apply_format(l);
  apply_modem(l);
  watch(l);
  uart_modem_changed(l.com);
  return true;
}

void hand_next(HostLine& l) {
  if (l.rx_count == 0 || uart_rbr_full(l.com)) return;
  const RxItem it = l.rx[l.rx_head];
  l.rx_head = (l.rx_head + 1) % rx_queue_slots;
  if (l.rx_count-- == rx_queue_slots && l.fd >= 0) watch(l);  // room again: read on
  uart_receive(l.com, it.byte, it.errors);
}

void on_hand_timer(void* ctx) { hand_next(*static_cast<HostLine*>(ctx)); }

void queue_rx(HostLine& l, uint8_t byte, uint8_t errors) {
  if (l.rx_count == rx_queue_slots) return;  // not reached: reading stops when full
  l.rx[(l.rx_head + l.rx_count++) % rx_queue_slots] = {byte, errors};
}

// Reads what the kernel holds; the number of bytes read, -1 when the device is gone.
int read_input(HostLine& l) {
  uint8_t buf[256];
  int total = 0;
  for (;;) {
    const int room = rx_queue_slots - l.rx_count;
    if (room <= 0) break;
    const size_t want = static_cast<size_t>(room < 256 ? room : 256);
    const ssize_t n = read(l.fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) break;
    if (n < 0) {  // EIO, ENXIO, ENODEV: the device is gone
      vanish(l);
      return -1;
    }
    total += static_cast<int>(n);
    for (ssize_t i = 0; i < n; ++i) {
      uint8_t byte = 0, errors = 0;
      if (parmrk_feed(&l.parmrk, buf[i], &byte, &errors)) queue_rx(l, byte, errors);
    }
    if (static_cast<size_t>(n) < want) break;  // all there was
  }
  if (l.have_icount) {
    serial_icounter_struct ic{};
    if (ioctl(l.fd, TIOCGICOUNT, &ic) == 0) {
      const uint32_t now = static_cast<uint32_t>(ic.overrun + ic.buf_overrun);
      if (now != l.overruns && l.rx_count > 0)
        l.rx[(l.rx_head + l.rx_count - 1) % rx_queue_slots].errors |= uart_lsr_oe;
      l.overruns = now;
    }
  }
  hand_next(l);
  return total;
}

// Bytes are coming: read again a few character times from now instead of on POLLIN; when a
// look finds nothing, go back to waiting on POLLIN.
void batch_or_wait(HostLine& l, int got) {
  l.batching = got > 0;
  if (l.batching) pc_timer_arm(l.read_timer, pc_now_ns() + batch_chars * uart_char_ns(l.com));
  watch(l);
}

void on_read_timer(void* ctx) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  if (l.fd < 0) return;
  const int got = read_input(l);
  if (l.fd >= 0) batch_or_wait(l, got);
}

void write_output(HostLine& l) {
  while (l.tx_count > 0) {
    const ssize_t n = write(l.fd, &l.tx[l.tx_head], 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      vanish(l);
      return;
    }
    l.tx_head = (l.tx_head + 1) % tx_queue_slots;
    --l.tx_count;
  }
  watch(l);
}

void on_fd(void* ctx, int, short revents) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  if (l.fd < 0) return;
  if (revents & POLLIN) {
    const int got = read_input(l);
    if (l.fd >= 0) batch_or_wait(l, got);
  }
  if (l.fd >= 0 && (revents & POLLOUT)) write_output(l);
  // A hung-up line (an adapter unplugged, the far side of a pty closed): what it still had
  // was read above; the device is gone.
  if (l.fd >= 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) vanish(l);
}

// ---- the UART's line side ---------------------------------------------------------------

void line_first_access(void* ctx) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  l.opened_once = true;
  if (!open_line(l)) l.vanished = true;
}

void line_format(void* ctx, uint16_t, uint8_t) { apply_format(*static_cast<HostLine*>(ctx)); }

void line_modem_out(void* ctx, uint8_t) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  if (l.fd < 0 && l.opened_once) open_line(l);  // an adapter that came back
  apply_modem(l);
}

uint8_t line_modem_in(void* ctx) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  if (l.fd < 0) return 0;  // no device: no cable
  if (!l.modem_lines) return uart_msr_dsr;  // a pty: a connected cable
  int bits = 0;
  if (ioctl(l.fd, TIOCMGET, &bits) != 0) {
    if (errno == EIO || errno == ENXIO || errno == ENODEV) vanish(l);
    return 0;
  }
  uint8_t msr = 0;
  if (bits & TIOCM_CTS) msr |= uart_msr_cts;
  if (bits & TIOCM_DSR) msr |= uart_msr_dsr;
  if (bits & TIOCM_RI) msr |= uart_msr_ri;
  if (bits & TIOCM_CD) msr |= uart_msr_dcd;
  return msr;
}

void line_transmit(void* ctx, uint8_t byte) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  if (l.fd < 0 || l.tx_count == tx_queue_slots) return;
  l.tx[(l.tx_head + l.tx_count++) % tx_queue_slots] = byte;
  write_output(l);
}

void line_rbr_read(void* ctx) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  if (l.rx_count > 0) pc_timer_arm(l.hand_timer, pc_now_ns());
}

constexpr UartLine host_uart_line{.first_access = line_first_access,
                                  .format = line_format,
                                  .modem_out = line_modem_out,
                                  .modem_in = line_modem_in,
                                  .transmit = line_transmit,
                                  .rbr_read = line_rbr_read};

}  // namespace

void host_serial_attach_device(int com, const char* path) {
  if (com < 1 || com > uart_ports) return;
  HostLine& l = host_lines.line[com - 1];
  close_line(l, true);
  const bool had_timers = l.attached;
  const int hand_timer = l.hand_timer, read_timer = l.read_timer;
  l = {};
  l.attached = true;
  l.com = com;
  l.fd = -1;
  std::strncpy(l.path, path, sizeof l.path - 1);
  l.hand_timer = had_timers ? hand_timer : pc_timer_new(on_hand_timer, &l);
  l.read_timer = had_timers ? read_timer : pc_timer_new(on_read_timer, &l);
  pc_timer_disarm(l.hand_timer);
  pc_timer_disarm(l.read_timer);
  uart_attach(com, &host_uart_line, &l);
}

void host_serial_restore() {
  for (HostLine& l : host_lines.line) close_line(l, true);
}
