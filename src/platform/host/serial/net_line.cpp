// A serial line served over the network (RFC 2217 or raw TCP) on the line side of a UART.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/host.h"
#include "platform/host/notice.h"
#include "platform/host/serial/net_line.h"
#include "platform/line_rx.h"
#include "platform/pc.h"
#include "platform/uart8250.h"

namespace {

constexpr int out_bytes = 4096;   // for the server: commands and escaped data
constexpr int held_bytes = 1024;  // data that waits for the server's answers
constexpr uint8_t mcr_dtr = 0x01, mcr_rts = 0x02;
constexpr uint8_t modem_lines_mask = 0xF0;  // CTS, DSR, RI, DCD: the MSR's own bits
constexpr uint8_t modem_state_mask = 0xFF;  // the lines and their changes
constexpr uint64_t batch_chars = 4;         // as a device line: read every few character times

enum class Phase : uint8_t { idle, dialing, up, down };

struct NetLine {
  bool attached = false;
  int com = 0;
  char text[320] = {};  // the binding as given, for notices
  NetAddress address;
  SerialJumpers jumpers;
  bool given = false;
  Phase phase = Phase::idle;
  NetDial dial;
  int fd = -1;  // the connection, while up
  NetTrouble trouble = NetTrouble::none;
  char why[160] = {};
  // The telnet side (rfc2217).
  TelnetDecoder decoder;
  TelnetOptions options;
  bool negotiating = false;   // waiting for the server's word on COM-PORT-OPTION
  bool com_port = false;      // agreed: the far port's settings are ours to set
  uint8_t awaited = 0;        // bit n: the answer to command n (1-4) has not come
  bool modem_known = false;   // the server reported a line on
  uint8_t modem = 0;          // its last NOTIFY-MODEMSTATE
  bool telling_uart = false;  // the UART rereads the lines: no call to the server from that
  // What the far port was last told.
  bool sent_any = false;
  CpoFormat sent_format;
  bool sent_dtr = false, sent_rts = false, sent_break = false;
  // Queues.
  LineRx rx;
  uint8_t out[out_bytes] = {};
  int out_len = 0;
  uint8_t held[held_bytes] = {};
  int held_len = 0;
  bool batching = false;
  // Timers, kept across attaches.
  int dial_timer = -1;      // the dial step's deadline
  int settings_timer = -1;  // the UART's settled settings, at the next delivery point
  int hold_timer = -1;      // the end of the wait for answers
  int read_timer = -1;      // reads again while bytes keep coming
};

struct NetLines {
  NetLine line[uart_ports];
  bool stop_registered = false;
};

NetLines net_lines;

void hang_up(NetLine& l) {
  if (l.phase == Phase::dialing) {
    host_unwatch_fd(l.dial.fd);
    net_dial_cancel(&l.dial);
  }
  if (l.fd >= 0) {
    host_unwatch_fd(l.fd);
    close(l.fd);
    l.fd = -1;
  }
  if (l.attached) {
    pc_timer_disarm(l.dial_timer);
    pc_timer_disarm(l.hold_timer);
    pc_timer_disarm(l.read_timer);
  }
  l.batching = false;
  l.out_len = l.held_len = 0;
}

PcResetHook reset_hook{[] {
  for (NetLine& l : net_lines.line) {
    hang_up(l);
    l.phase = Phase::idle;
  }
}};

void notice(const NetLine& l, const char* what, const char* detail = nullptr) {
  if (!l.given) return;
  char line[sizeof l.text + 256];
  std::snprintf(line, sizeof line, "COM%d %s: %s%s%s", l.com, l.text, what, detail ? ": " : "",
                detail ? detail : "");
  host_notice(line);
}

// ---- the connection -------------------------------------------------------------------------

void on_socket(void* ctx, int fd, short revents);

bool wants_input(const NetLine& l) { return line_rx_room(&l.rx) >= line_rx_read_bytes; }

void watch(NetLine& l) {
  short ev = !l.batching && wants_input(l) ? POLLIN : 0;
  if (l.out_len > 0) ev |= POLLOUT;
  host_watch_fd(l.fd, ev, on_socket, &l);
}

// The UART reads the lines again to find what changed; that read is no cable check.
void modem_changed(NetLine& l) {
  l.telling_uart = true;
  uart_modem_changed(l.com);
  l.telling_uart = false;
}

const char* trouble_words(const NetLine& l) {
  return l.trouble == NetTrouble::none ? "not connected yet" : net_trouble_words(l.trouble, l.why);
}

void go_down(NetLine& l, NetTrouble trouble, const char* why) {
  const bool was_up = l.phase == Phase::up;
  hang_up(l);
  l.phase = Phase::down;
  l.trouble = trouble;
  std::snprintf(l.why, sizeof l.why, "%s", why);
  notice(l, trouble_words(l));
  if (was_up) modem_changed(l);
}

void flush_out(NetLine& l) {
  int sent = 0;
  while (sent < l.out_len) {
    const ssize_t n =
        send(l.fd, l.out + sent, static_cast<size_t>(l.out_len - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      go_down(l, NetTrouble::dropped, n < 0 ? std::strerror(errno) : "");
      return;
    }
    sent += static_cast<int>(n);
  }
  std::memmove(l.out, l.out + sent, static_cast<size_t>(l.out_len - sent));
  l.out_len -= sent;
  watch(l);
}

// Queues bytes for the server; a server that takes nothing for 4 KB loses what does not fit.
void queue_out(NetLine& l, const uint8_t* bytes, size_t n) {
  const size_t room = static_cast<size_t>(out_bytes - l.out_len);
  if (n > room) n = room;
  std::memcpy(l.out + l.out_len, bytes, n);
  l.out_len += static_cast<int>(n);
}

void queue_data(NetLine& l, const uint8_t* bytes, size_t n) {
  if (!l.address.rfc2217) {
    queue_out(l, bytes, n);
    return;
  }
  uint8_t escaped[2 * held_bytes];
  while (n > 0) {
    const size_t part = n < held_bytes ? n : held_bytes;
    queue_out(l, escaped, telnet_escape(bytes, part, escaped));
    bytes += part;
    n -= part;
  }
}

void command(NetLine& l, uint8_t code, const uint8_t* value, size_t n) {
  uint8_t bytes[6 + 2 * 8];
  queue_out(l, bytes, cpo_command(code, value, n, bytes));
}

bool holding(const NetLine& l) { return l.negotiating || l.awaited != 0; }

// The held data goes once nothing is awaited any more (or the wait is over).
void release_held(NetLine& l) {
  if (holding(l) || l.held_len == 0) return;
  queue_data(l, l.held, static_cast<size_t>(l.held_len));
  l.held_len = 0;
}

// Data waits for the answers until then.
void hold_for_answers(NetLine& l) { pc_timer_arm(l.hold_timer, pc_now_ns() + net_answer_wait_ns); }

// What differs between the UART and what the far port was last told, sent now.
void send_settings(NetLine& l) {
  if (l.phase != Phase::up || !l.address.rfc2217 || !l.com_port) return;
  const CpoFormat f = cpo_format_of(uart_divisor(l.com), uart_lcr(l.com));
  const bool dtr = uart_mcr(l.com) & mcr_dtr, rts = uart_mcr(l.com) & mcr_rts;
  const bool brk = uart_lcr(l.com) & uart_lcr_break;
  const uint8_t awaited_before = l.awaited;
  if (f.baud && (!l.sent_any || f.baud != l.sent_format.baud)) {
    const uint8_t v[4] = {static_cast<uint8_t>(f.baud >> 24), static_cast<uint8_t>(f.baud >> 16),
                          static_cast<uint8_t>(f.baud >> 8), static_cast<uint8_t>(f.baud)};
    command(l, cpo_set_baudrate, v, sizeof v);
    l.awaited |= 1 << cpo_set_baudrate;
  }
  const struct {
    uint8_t code, value, was;
  } format_rows[] = {{cpo_set_datasize, f.datasize, l.sent_format.datasize},
                     {cpo_set_parity, f.parity, l.sent_format.parity},
                     {cpo_set_stopsize, f.stopsize, l.sent_format.stopsize}};
  for (const auto& row : format_rows)
    if (!l.sent_any || row.value != row.was) {
      command(l, row.code, &row.value, 1);
      l.awaited |= static_cast<uint8_t>(1 << row.code);
    }
  const struct {
    bool now, was;
    uint8_t on, off;
  } control_rows[] = {{dtr, l.sent_dtr, cpo_control_dtr_on, cpo_control_dtr_off},
                      {rts, l.sent_rts, cpo_control_rts_on, cpo_control_rts_off},
                      {brk, l.sent_break, cpo_control_break_on, cpo_control_break_off}};
  for (const auto& row : control_rows)
    if ((!l.sent_any && row.on != cpo_control_break_on) || row.now != row.was) {
      const uint8_t v = row.now ? row.on : row.off;
      command(l, cpo_set_control, &v, 1);  // acknowledged or not: nothing waits for it
    }
  l.sent_format = f;
  l.sent_dtr = dtr;
  l.sent_rts = rts;
  l.sent_break = brk;
  l.sent_any = true;
  if (l.awaited != awaited_before) hold_for_answers(l);
  flush_out(l);
}

void on_settings_timer(void* ctx) {
  NetLine& l = *static_cast<NetLine*>(ctx);
  send_settings(l);
  line_rx_hand(&l.rx);  // the slots follow the new speed
}

void settings_soon(NetLine& l) { pc_timer_arm(l.settings_timer, pc_now_ns()); }

// The server agreed to COM-PORT-OPTION (or refused it, or said nothing in time).
void negotiated(NetLine& l, bool com_port) {
  l.negotiating = false;
  l.com_port = com_port;
  if (com_port) {
    command(l, cpo_set_modemstate_mask, &modem_state_mask, 1);
    send_settings(l);
  }
  release_held(l);
}

void on_hold_timer(void* ctx) {
  NetLine& l = *static_cast<NetLine*>(ctx);
  if (l.phase != Phase::up) return;
  if (l.negotiating) {
    notice(l, "the server does not answer the telnet negotiation; the far port keeps its settings");
    negotiated(l, false);
  } else if (l.awaited) {
    l.awaited = 0;  // an answer that never comes costs this wait, nothing more
  }
  release_held(l);
  flush_out(l);
}

void on_option(NetLine& l, uint8_t verb, uint8_t option) {
  uint8_t answer[3];
  queue_out(l, answer, telnet_answer(&l.options, verb, option, answer));
  if (l.options.refusals > telnet_max_refusals) {
    go_down(l, NetTrouble::other, "the server keeps asking for telnet options this line refuses");
    return;
  }
  if (option != telnet_com_port) return;
  if (l.negotiating && verb == telnet_dont) {
    notice(l, "the server does not take COM-PORT-OPTION; the far port keeps its settings");
    negotiated(l, false);
  } else if (verb == telnet_do && !l.com_port) {
    negotiated(l, true);  // in time, or after the wait (a loaded server): the settings go now
  }
}

void on_sub(NetLine& l, const uint8_t* sb, int n) {
  if (n < 2 || sb[0] != telnet_com_port || sb[1] < cpo_server_offset) return;
  const uint8_t code = static_cast<uint8_t>(sb[1] - cpo_server_offset);
  if (code >= cpo_set_baudrate && code <= cpo_set_stopsize) {
    l.awaited &= static_cast<uint8_t>(~(1 << code));
    release_held(l);
  } else if (code == cpo_notify_modemstate && n >= 3) {
    l.modem = sb[2];
    if (sb[2] != 0) l.modem_known = true;
    modem_changed(l);
  }
}

void up(NetLine& l, int fd) {
  if (l.trouble != NetTrouble::none) notice(l, "connected again");
  l.phase = Phase::up;
  l.fd = fd;
  l.trouble = NetTrouble::none;
  l.decoder = {};
  l.options = {};
  l.modem_known = false;
  l.modem = 0;
  l.sent_any = false;
  l.awaited = 0;
  l.com_port = false;
  l.negotiating = l.address.rfc2217;
  l.out_len = l.held_len = 0;
  line_rx_clear(&l.rx);
  if (l.address.rfc2217) {
    uint8_t opening[16];
    queue_out(l, opening, telnet_opening(opening));
    telnet_opening_asked(&l.options);
    hold_for_answers(l);
  }
  flush_out(l);
  modem_changed(l);
}

void on_dial(void* ctx, int, short) {
  NetLine& l = *static_cast<NetLine*>(ctx);
  const int watched = l.dial.fd;
  const int r = net_dial_step(&l.dial, pc_now_ns());
  if (r == 0) {
    if (l.dial.fd != watched) host_unwatch_fd(watched);
    host_watch_fd(l.dial.fd, l.dial.events, on_dial, &l);
    pc_timer_arm(l.dial_timer, l.dial.deadline_ns);
    return;
  }
  host_unwatch_fd(watched);
  pc_timer_disarm(l.dial_timer);
  if (r == 1) {
    const int fd = l.dial.fd;
    l.dial.fd = -1;
    up(l, fd);
  } else {
    l.phase = Phase::idle;  // nothing is open: go_down hangs up nothing
    go_down(l, l.dial.trouble, l.dial.why);
  }
}

void on_dial_timer(void* ctx) {
  NetLine& l = *static_cast<NetLine*>(ctx);
  if (l.phase != Phase::dialing) return;
  host_unwatch_fd(l.dial.fd);
  net_dial_expire(&l.dial);
  l.phase = Phase::idle;
  go_down(l, l.dial.trouble, l.dial.why);
}

void dial(NetLine& l) {
  if (l.phase == Phase::dialing || l.phase == Phase::up) return;
  if (!net_lines.stop_registered) {
    pc_at_stop(host_net_restore);
    net_lines.stop_registered = true;
  }
  l.phase = Phase::dialing;
  net_dial_start(&l.dial, l.address, pc_now_ns());
  if (l.dial.trouble != NetTrouble::none) {
    l.phase = Phase::idle;
    go_down(l, l.dial.trouble, l.dial.why);
    return;
  }
  host_watch_fd(l.dial.fd, l.dial.events, on_dial, &l);
  pc_timer_arm(l.dial_timer, l.dial.deadline_ns);
}

// ---- the server's bytes -------------------------------------------------------------------

// Reads what the socket holds; the data bytes found, -1 when the connection is gone.
int read_input(NetLine& l) {
  uint8_t buf[line_rx_read_bytes];
  static uint8_t bytes[line_rx_slots], errors[line_rx_slots];
  const int room = line_rx_room(&l.rx);
  int decoded = 0;
  while (l.phase == Phase::up && room - decoded >= line_rx_read_bytes) {
    const ssize_t n = recv(l.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      line_rx_arrived(&l.rx, bytes, errors, decoded, pc_now_ns());
      go_down(l, NetTrouble::dropped, n < 0 ? std::strerror(errno) : "");
      return -1;
    }
    for (ssize_t i = 0; i < n && l.phase == Phase::up; ++i) {
      if (!l.address.rfc2217) {
        bytes[decoded] = buf[i];
        errors[decoded++] = 0;
        continue;
      }
      const TelnetEvent ev = telnet_feed(&l.decoder, buf[i]);
      if (ev.kind == TelnetKind::data) {
        bytes[decoded] = ev.byte;
        errors[decoded++] = 0;
      } else if (ev.kind == TelnetKind::option) {
        on_option(l, ev.verb, ev.byte);
      } else if (ev.kind == TelnetKind::sub) {
        on_sub(l, ev.sb, ev.sb_len);
      }
    }
    if (static_cast<size_t>(n) < sizeof buf) break;  // all there was
  }
  line_rx_arrived(&l.rx, bytes, errors, decoded, pc_now_ns());
  if (l.phase != Phase::up) return -1;
  if (l.out_len > 0) flush_out(l);  // the answers to what came
  return decoded;
}

void batch_or_wait(NetLine& l, int got) {
  l.batching = got > 0 && wants_input(l);
  if (l.batching) pc_timer_arm(l.read_timer, pc_now_ns() + batch_chars * uart_char_ns(l.com));
  watch(l);
}

void read_and_go_on(NetLine& l) {
  const int got = read_input(l);
  if (l.phase == Phase::up) batch_or_wait(l, got);
}

void on_read_timer(void* ctx) {
  NetLine& l = *static_cast<NetLine*>(ctx);
  if (l.phase == Phase::up) read_and_go_on(l);
}

void on_room_again(void* ctx) {
  NetLine& l = *static_cast<NetLine*>(ctx);
  if (l.phase == Phase::up && !l.batching) watch(l);
}

void on_socket(void* ctx, int, short revents) {
  NetLine& l = *static_cast<NetLine*>(ctx);
  if (l.phase != Phase::up) return;
  if (revents & POLLIN) read_and_go_on(l);
  if (l.phase == Phase::up && (revents & POLLOUT)) flush_out(l);
  if (l.phase == Phase::up && (revents & (POLLHUP | POLLERR | POLLNVAL))) go_down(l, NetTrouble::dropped, "");
}

// ---- the UART's line side -----------------------------------------------------------------

void line_first_access(void* ctx) { dial(*static_cast<NetLine*>(ctx)); }

void line_format(void* ctx, uint16_t, uint8_t) { settings_soon(*static_cast<NetLine*>(ctx)); }

// An MCR write (com_open's, before its cable check) calls a lost server again, as it opens a
// replugged adapter.
void line_modem_out(void* ctx, uint8_t) {
  NetLine& l = *static_cast<NetLine*>(ctx);
  if (l.phase == Phase::down) dial(l);
  settings_soon(l);
}

uint8_t line_modem_in(void* ctx) {
  NetLine& l = *static_cast<NetLine*>(ctx);
  if (l.phase == Phase::down && !l.telling_uart) dial(l);  // the cable check tries a lost server again
  if (l.phase != Phase::up) return 0;                      // no connection: no cable, whatever the jumpers
  const uint8_t msr = l.modem_known ? l.modem & modem_lines_mask : uart_msr_dsr;
  return serial_jumpers_apply(l.jumpers, msr);
}

// A byte sent while the server is lost is lost with it, and calls the server again.
void line_transmit(void* ctx, uint8_t byte) {
  NetLine& l = *static_cast<NetLine*>(ctx);
  if (l.phase == Phase::down) dial(l);
  if (l.phase != Phase::up) return;
  if (holding(l)) {
    if (l.held_len < held_bytes) l.held[l.held_len++] = byte;
    return;
  }
  queue_data(l, &byte, 1);
  flush_out(l);
}

void line_rbr_read(void* ctx) {
  NetLine& l = *static_cast<NetLine*>(ctx);
  if (l.rx.count > 0) pc_timer_arm(l.rx.hand_timer, pc_now_ns());
}

constexpr UartLine net_uart_line{.first_access = line_first_access,
                                 .format = line_format,
                                 .modem_out = line_modem_out,
                                 .modem_in = line_modem_in,
                                 .transmit = line_transmit,
                                 .rbr_read = line_rbr_read};

NetLine* line_of(int com) {
  if (com < 1 || com > uart_ports) return nullptr;
  NetLine& l = net_lines.line[com - 1];
  return l.attached ? &l : nullptr;
}

}  // namespace

void host_net_attach(int com, const NetAddress& a, const char* text, const SerialJumpers& jumpers,
                     bool given) {
  if (com < 1 || com > uart_ports) return;
  NetLine& l = net_lines.line[com - 1];
  hang_up(l);
  const bool had_timers = l.attached;
  const int timers[] = {l.dial_timer, l.settings_timer, l.hold_timer, l.read_timer, l.rx.hand_timer};
  l = {};
  l.attached = true;
  l.com = com;
  l.address = a;
  std::snprintf(l.text, sizeof l.text, "%s", text);
  l.jumpers = jumpers;
  l.given = given;
  l.dial_timer = had_timers ? timers[0] : pc_timer_new(on_dial_timer, &l);
  l.settings_timer = had_timers ? timers[1] : pc_timer_new(on_settings_timer, &l);
  l.hold_timer = had_timers ? timers[2] : pc_timer_new(on_hold_timer, &l);
  l.read_timer = had_timers ? timers[3] : pc_timer_new(on_read_timer, &l);
  l.rx.hand_timer = had_timers ? timers[4] : -1;
  line_rx_attach(&l.rx, com, on_room_again, &l);
  uart_attach(com, &net_uart_line, &l);
}

bool host_net_settling(int com) {
  const NetLine* l = line_of(com);
  return l && (l->phase == Phase::dialing || (l->phase == Phase::up && holding(*l)));
}

const char* host_net_trouble(int com) {
  const NetLine* l = line_of(com);
  if (!l) return nullptr;
  return l->phase == Phase::up ? "" : trouble_words(*l);
}

void host_net_restore() {
  for (NetLine& l : net_lines.line)
    if (l.attached) {
      // What the program last set (a break ended, DTR dropped by the port's close) still goes
      // to the far port, as a device line is left as found.
      send_settings(l);
      hang_up(l);
      if (l.phase != Phase::idle) l.phase = Phase::idle;
    }
}
