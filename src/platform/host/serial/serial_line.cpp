// A host serial device on the line side of a UART.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/host/notice.h"
#include "platform/host/serial/net_line.h"
#include "platform/host/serial/serial.h"
#include "platform/host/serial/serial_line.h"
#include "platform/line_rx.h"
#include "platform/pc.h"
#include "platform/uart8250.h"

namespace {

constexpr int tx_queue_slots = 256;
constexpr uint8_t mcr_dtr = 0x01, mcr_rts = 0x02;
// While bytes keep coming, the line is read every few character times instead of woken for
// each byte: the program sees them no later than a few milliseconds after the wire, and the
// machine sleeps through most of a reception.
constexpr uint64_t batch_chars = 4;
// How often the BIOS table follows a device that is not open (gone, back, held elsewhere).
constexpr uint64_t listing_look_ns = 500000000;
// An awaited reply is read once the wire's time for it is over, and what is still missing
// again when its time is over too, until a read finds nothing new.

struct HostLine {
  bool attached = false;  // bound to a UART (fd and timers mean something)
  int com = 0;
  char path[PATH_MAX] = {};
  SerialJumpers jumpers;
  bool given = false;        // the user named it: its troubles are told
  int fd = -1;               // -1 while closed
  bool opened_once = false;  // the program has touched the UART
  bool listed = true;        // in the BIOS table
  bool modem_lines = false;  // TIOCMGET works (not a pty)
  bool break_on = false;
  termios original{};  // as found at open: restored on every way out
  termios asked{};     // the last settings asked for
  ParmrkDecoder parmrk;
  uint32_t overruns = 0;  // TIOCGICOUNT's count at the last look
  bool have_icount = false;
  LineRx rx;
  uint8_t tx[tx_queue_slots] = {};
  int tx_head = 0, tx_count = 0;
  int read_timer = -1;    // reads again while bytes keep coming
  int format_timer = -1;  // applies the UART's format at the next delivery point
  bool format_due = false;
  int listing_timer = -1;  // looks at a closed device's path
  bool batching = false;   // reading on read_timer, not on POLLIN
  int awaiting = 0;        // bytes of an awaited reply still to come (read on read_timer)
};

struct HostLines {
  HostLine line[uart_ports];
  bool stop_registered = false;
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

// A host notice about a line the user named; a default one (/dev/ttySn) stays quiet, as at boot.
void notice(const HostLine& l, const char* what, const char* detail = nullptr) {
  if (!l.given) return;
  char line[PATH_MAX + 256];
  std::snprintf(line, sizeof line, "COM%d %s: %s%s%s", l.com, l.path, what, detail ? ": " : "",
                detail ? detail : "");
  host_notice(line);
}

void on_fd(void* ctx, int fd, short revents);

bool wants_input(const HostLine& l) { return line_rx_room(&l.rx) >= line_rx_read_bytes; }

void watch(HostLine& l) {
  short ev = !l.batching && wants_input(l) ? POLLIN : 0;
  if (l.tx_count > 0) ev |= POLLOUT;
  host_watch_fd(l.fd, ev, on_fd, &l);
}

void close_line(HostLine& l, bool restore) {
  // A line never attached has no descriptor of its own.
  if (!l.attached || l.fd < 0) return;
  host_unwatch_fd(l.fd);
  if (restore) {
    if (l.break_on) ioctl(l.fd, TIOCCBRK);
    tcsetattr(l.fd, TCSANOW, &l.original);
  }
  // Exclusive mode outlives the descriptor (it is the tty's): given back before the close.
  ioctl(l.fd, TIOCNXCL);
  flock(l.fd, LOCK_UN);
  close(l.fd);
  l.fd = -1;
  l.break_on = false;
  l.batching = false;
  l.awaiting = 0;
  pc_timer_disarm(l.read_timer);
  l.tx_count = l.tx_head = 0;
}

// A crash: each open line's break ended, its settings as found and its exclusive mode given
// back, from what open_line kept (the lock and the descriptor go with the process).
void give_back_lines() {
  for (const HostLine& l : host_lines.line)
    if (l.attached && l.fd >= 0) {
      if (l.break_on) ioctl(l.fd, TIOCCBRK);
      tcsetattr(l.fd, TCSANOW, &l.original);
      ioctl(l.fd, TIOCNXCL);
    }
}

void set_listed(HostLine& l, bool listed) {
  if (listed == l.listed) return;
  l.listed = listed;
  uart_set_listed(l.com, listed);
}

// While the device is closed, the port is listed only when the device can be used now.
void look_at_path(HostLine& l) {
  if (l.fd >= 0) return;
  std::string why;
  const bool usable = serial_device_check(l.path, &why) == 0;
  if (!usable && l.listed) notice(l, "the port reads absent", why.c_str());
  if (usable && !l.listed) {
    char words[96];
    std::snprintf(words, sizeof words, "free now; System Setup (U, S, then %d) takes it", l.com);
    notice(l, words);
  }
  set_listed(l, usable);
  pc_timer_arm(l.listing_timer, pc_now_ns() + listing_look_ns);
}

void on_listing_timer(void* ctx) { look_at_path(*static_cast<HostLine*>(ctx)); }

void vanish(HostLine& l, int err) {
  close_line(l, false);
  notice(l, "the device went away", err ? std::strerror(err) : nullptr);
  uart_modem_changed(l.com);
  look_at_path(l);
}

// The one place the termios changes: next from the UART, asked for only when it differs from
// what was last asked, then read back (a refusal may still have changed some of it: glibc
// reports EINVAL for a pty that kept 8 bits without parity).
void apply_format(HostLine& l) {
  l.format_due = false;
  if (l.fd < 0) return;
  termios next = l.asked;
  serial_termios_make(&next, uart_divisor(l.com), uart_lcr(l.com));
  if (std::memcmp(&next, &l.asked, sizeof next) != 0) {
    l.asked = next;
    const bool set = tcsetattr(l.fd, TCSANOW, &next) == 0;
    const int set_errno = errno;
    termios got{};
    std::string why;
    if (tcgetattr(l.fd, &got) != 0)
      notice(l, "line settings not readable", std::strerror(errno));
    else if (serial_termios_took(next, got, &why) != 0)
      notice(l, why.c_str());
    else if (!set)
      notice(l, "line settings refused", std::strerror(set_errno));
  }
  const bool want_break = uart_lcr(l.com) & uart_lcr_break;
  if (want_break != l.break_on) {
    if (ioctl(l.fd, want_break ? TIOCSBRK : TIOCCBRK) != 0)
      notice(l, want_break ? "break not set" : "break not cleared", std::strerror(errno));
    l.break_on = want_break;
  }
}

// A format change takes effect at the next delivery point, so the steps of one programming
// sequence (com_open writes LCR four times) reach the device as the one setting they make.
void format_soon(HostLine& l) {
  if (l.format_due) return;
  l.format_due = true;
  pc_timer_arm(l.format_timer, pc_now_ns());
}

void on_format_timer(void* ctx) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  apply_format(l);
  line_rx_hand(&l.rx);  // the slots follow the new speed
}

void apply_modem(HostLine& l) {
  if (l.fd < 0 || !l.modem_lines) return;
  int bits = 0;
  if (ioctl(l.fd, TIOCMGET, &bits) != 0) {
    notice(l, "modem lines not readable", std::strerror(errno));
    return;
  }
  const uint8_t mcr = uart_mcr(l.com);
  bits &= ~(TIOCM_DTR | TIOCM_RTS);
  if (mcr & mcr_dtr) bits |= TIOCM_DTR;
  if (mcr & mcr_rts) bits |= TIOCM_RTS;
  if (ioctl(l.fd, TIOCMSET, &bits) != 0) notice(l, "DTR and RTS not set", std::strerror(errno));
}

// Opens, locks and sets up the device; 0, or -1 with why it could not. Another program's lock
// is found by the flock itself: the kernel's lock table is slow to read (tens of ms here) and
// is read only where the device must not be opened.
int open_line(HostLine& l, std::string* why) {
  if (serial_device_check_path(l.path, why) != 0) return -1;
  const int fd = open(l.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  const char* refused = nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    refused = "locked by another program";
  else if (tcgetattr(fd, &l.original) != 0)
    refused = "not a serial device";
  // Exclusive mode besides the lock: a program that takes no lock (minicom) cannot open the
  // line while it is ours (root still can).
  else if (ioctl(fd, TIOCEXCL) != 0)
    refused = std::strerror(errno);
  if (refused) {
    close(fd);
    *why = refused;
    return -1;
  }
  l.fd = fd;
  set_listed(l, true);
  pc_timer_disarm(l.listing_timer);
  l.asked = l.original;
  l.parmrk = {};
  line_rx_clear(&l.rx);
  int bits = 0;
  l.modem_lines = ioctl(fd, TIOCMGET, &bits) == 0;
  serial_icounter_struct ic{};
  l.have_icount = ioctl(fd, TIOCGICOUNT, &ic) == 0;
  l.overruns = l.have_icount ? static_cast<uint32_t>(ic.overrun + ic.buf_overrun) : 0;
  tcflush(fd, TCIOFLUSH);
  if (!host_lines.stop_registered) {
    pc_at_stop(host_serial_restore);
    pc_at_give_back(give_back_lines);
    host_lines.stop_registered = true;
  }
  format_soon(l);
  apply_modem(l);
  watch(l);
  uart_modem_changed(l.com);
  return 0;
}

// An adapter that went away: opened again once its path can be used (open_line looks at the
// path before it opens anything).
void reopen(HostLine& l) {
  if (l.fd >= 0 || !l.opened_once) return;
  std::string why;  // the notice when it went away said why
  if (open_line(l, &why) == 0) notice(l, "back");
}

// Reads what the kernel holds; the number of bytes read, -1 when the device is gone; in
// *received the bytes they make for the UART (PARMRK marks decoded). All of it reaches the
// queue as one look: those bytes were on the wire back to back before it.
int read_input(HostLine& l, int* received) {
  uint8_t buf[line_rx_read_bytes];
  static uint8_t bytes[line_rx_slots], errors[line_rx_slots];
  const int room = line_rx_room(&l.rx);
  int total = 0, decoded = 0;
  while (room - decoded >= line_rx_read_bytes) {
    const ssize_t n = read(l.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) break;
    if (n < 0) {  // EIO, ENXIO, ENODEV: the device is gone
      line_rx_arrived(&l.rx, bytes, errors, decoded, pc_now_ns());
      *received = decoded;
      vanish(l, errno);
      return -1;
    }
    total += static_cast<int>(n);
    for (ssize_t i = 0; i < n; ++i)
      if (parmrk_feed(&l.parmrk, buf[i], &bytes[decoded], &errors[decoded])) ++decoded;
    // All there was, unless a reply is awaited: a pty hands over 64 bytes a read.
    if (static_cast<size_t>(n) < sizeof buf && l.awaiting == 0) break;
  }
  line_rx_arrived(&l.rx, bytes, errors, decoded, pc_now_ns());
  *received = decoded;
  if (l.have_icount) {
    serial_icounter_struct ic{};
    if (ioctl(l.fd, TIOCGICOUNT, &ic) == 0) {
      const uint32_t now = static_cast<uint32_t>(ic.overrun + ic.buf_overrun);
      if (now != l.overruns) line_rx_overrun(&l.rx);
      l.overruns = now;
    }
  }
  return total;
}

// Bytes are coming: read again a few character times from now instead of on POLLIN; when a
// look finds nothing, go back to waiting on POLLIN.
void batch_or_wait(HostLine& l, int got) {
  l.batching = got > 0 && wants_input(l);
  if (l.batching) pc_timer_arm(l.read_timer, pc_now_ns() + batch_chars * uart_char_ns(l.com));
  watch(l);
}

// Bytes are awaited: read again once the wire's time for the rest is over, and two character
// times more (the request before a reply, a peer a little slow to begin).
void await_rest(HostLine& l, int bytes) {
  l.awaiting = bytes;
  l.batching = true;
  pc_timer_arm(l.read_timer, pc_now_ns() + static_cast<uint64_t>(bytes + 2) * uart_char_ns(l.com));
  watch(l);
}

void read_and_go_on(HostLine& l) {
  int received = 0;
  const int got = read_input(l, &received);
  if (l.fd < 0) return;
  if (l.awaiting > 0) {
    if (received > 0 && received < l.awaiting) return await_rest(l, l.awaiting - received);
    l.awaiting = 0;  // all of it came, or nothing more does: on POLLIN again
    return batch_or_wait(l, 0);
  }
  batch_or_wait(l, got);
}

void on_read_timer(void* ctx) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  if (l.fd >= 0) read_and_go_on(l);
}

// The queue has room for a read again: read on.
void on_room_again(void* ctx) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  if (l.fd >= 0 && !l.batching) watch(l);
}

void write_output(HostLine& l) {
  while (l.tx_count > 0) {
    const ssize_t n = write(l.fd, &l.tx[l.tx_head], 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      vanish(l, n < 0 ? errno : 0);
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
  if (revents & POLLIN) read_and_go_on(l);
  if (l.fd >= 0 && (revents & POLLOUT)) write_output(l);
  // A hung-up line (an adapter unplugged, the far side of a pty closed): what it still had
  // was read above; the device is gone.
  if (l.fd >= 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) vanish(l, 0);
}

// ---- the UART's line side ---------------------------------------------------------------

// A device that cannot be opened when the program reaches for it reads absent from now on,
// until the look at its path finds it usable.
void line_first_access(void* ctx) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  l.opened_once = true;
  std::string why;
  if (open_line(l, &why) != 0) {
    notice(l, why.c_str());
    set_listed(l, false);
    pc_timer_arm(l.listing_timer, pc_now_ns() + listing_look_ns);
  }
}

void line_format(void* ctx, uint16_t, uint8_t) { format_soon(*static_cast<HostLine*>(ctx)); }

void line_modem_out(void* ctx, uint8_t) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  reopen(l);
  apply_modem(l);
}

uint8_t line_modem_in(void* ctx) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  reopen(l);                   // the cable check finds an adapter plugged in again
  if (l.fd < 0) return 0;      // no device: no cable, whatever the jumpers
  uint8_t msr = uart_msr_dsr;  // a pty: a connected cable
  if (l.modem_lines) {
    int bits = 0;
    if (ioctl(l.fd, TIOCMGET, &bits) != 0) {
      if (errno == EIO || errno == ENXIO || errno == ENODEV) vanish(l, errno);
      return 0;
    }
    msr = 0;
    if (bits & TIOCM_CTS) msr |= uart_msr_cts;
    if (bits & TIOCM_DSR) msr |= uart_msr_dsr;
    if (bits & TIOCM_RI) msr |= uart_msr_ri;
    if (bits & TIOCM_CD) msr |= uart_msr_dcd;
  }
  return serial_jumpers_apply(l.jumpers, msr);
}

void line_transmit(void* ctx, uint8_t byte) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  if (l.fd < 0 || l.tx_count == tx_queue_slots) return;
  l.tx[(l.tx_head + l.tx_count++) % tx_queue_slots] = byte;
  write_output(l);
}

// The next byte goes once the ISR is done with this one, so its interrupt is a new edge.
void line_rbr_read(void* ctx) {
  HostLine& l = *static_cast<HostLine*>(ctx);
  if (l.rx.count > 0) pc_timer_arm(l.rx.hand_timer, pc_now_ns());
}

constexpr UartLine host_uart_line{.first_access = line_first_access,
                                  .format = line_format,
                                  .modem_out = line_modem_out,
                                  .modem_in = line_modem_in,
                                  .transmit = line_transmit,
                                  .rbr_read = line_rbr_read};

}  // namespace

void host_serial_attach_device(int com, const char* path, const SerialJumpers& jumpers, bool given,
                               bool listed) {
  if (com < 1 || com > uart_ports) return;
  NetAddress address;
  std::string why;
  if (net_address_parse(path, &address, &why) > 0) {
    host_net_attach(com, address, path, jumpers, given);
    return;
  }
  HostLine& l = host_lines.line[com - 1];
  close_line(l, true);
  const bool had_timers = l.attached;
  const int read_timer = l.read_timer, listing_timer = l.listing_timer;
  const int format_timer = l.format_timer;
  const int hand_timer = l.rx.hand_timer;
  l = {};
  l.attached = true;
  l.com = com;
  std::snprintf(l.path, sizeof l.path, "%s", path);
  l.jumpers = jumpers;
  l.given = given;
  l.read_timer = had_timers ? read_timer : pc_timer_new(on_read_timer, &l);
  l.listing_timer = had_timers ? listing_timer : pc_timer_new(on_listing_timer, &l);
  l.format_timer = had_timers ? format_timer : pc_timer_new(on_format_timer, &l);
  l.rx.hand_timer = had_timers ? hand_timer : -1;
  line_rx_attach(&l.rx, com, on_room_again, &l);
  pc_timer_disarm(l.read_timer);
  pc_timer_disarm(l.format_timer);
  uart_attach(com, &host_uart_line, &l);
  set_listed(l, listed);
  pc_timer_arm(l.listing_timer, pc_now_ns() + listing_look_ns);
}

void host_serial_await(int com, int bytes) {
  if (com < 1 || com > uart_ports) return;
  HostLine& l = host_lines.line[com - 1];
  if (!l.attached || l.fd < 0) return;
  if (bytes > 0) return await_rest(l, bytes);
  if (l.awaiting == 0) return;
  pc_timer_disarm(l.read_timer);
  l.awaiting = 0;
  read_and_go_on(l);  // what came meanwhile, and on POLLIN
}

void host_serial_restore() {
  for (HostLine& l : host_lines.line) close_line(l, true);
}
