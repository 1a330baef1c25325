// A line whose far end lives in this process.
#include "platform/peer_line.h"

#include "platform/pc.h"
#include "platform/uart8250.h"

namespace {

// Carries bytes between an emulated UART and a far end given as callbacks. pull asks the far end
// for one byte and arms the line's timer; on_byte_done hands that byte to the UART and pulls the
// next. In the other direction on_transmit logs the PC's byte and passes it on. A far end with
// nothing to send leaves the line idle until a transmitted byte or peer_line_kick pulls again.
constexpr int sent_log_bytes = 1024;
constexpr int break_log = 64;
constexpr uint16_t divisor_9600 = 12;
constexpr uint8_t format_8n1 = 0x03;

struct PeerLine {
  int com;
  const PeerEnd* end;
  void* ctx;
  int timer;
  // Stays set while a byte is held, so nothing pulls another over it.
  bool busy;  // a byte is on its way
  bool hold;  // a byte waits until RBR was read
  bool held;  // one came while RBR was full
  uint8_t byte, errors;
  uint8_t modem;
  uint8_t lcr;
  uint8_t sent[sent_log_bytes];
  int sent_count;
  PeerBreak breaks[break_log];
  int break_count;
};

struct PeerLines {
  PeerLine line[uart_ports];
  Calc calc[uart_ports];
};

PeerLines peer_lines;
PcResetHook reset_hook{[] { peer_lines = {}; }};

PeerLine* get(int com) { return com >= 1 && com <= uart_ports ? &peer_lines.line[com - 1] : nullptr; }

bool format_matches(int com) {
  // The mask drops the break and divisor-latch bits, so an LCR of 83h still counts as 03h.
  return uart_divisor(com) == divisor_9600 && (uart_lcr(com) & 0x3F) == format_8n1;
}

void pull(PeerLine& l) {
  uint64_t gap = 0;
  if (!l.end || !l.end->next || !l.end->next(l.ctx, &l.byte, &gap, &l.errors)) {
    l.busy = false;
    return;
  }
  l.busy = true;
  // The gap comes before the character time: with a gap of 0 the byte lands 1,041,666 ns from now.
  pc_timer_arm(l.timer, pc_now_ns() + gap + peer_char_ns);
}

void on_byte_done(void* ctx) {
  PeerLine& l = *static_cast<PeerLine*>(ctx);
  if (l.hold && uart_rbr_full(l.com)) {
    l.held = true;
    return;
  }
  uint8_t errors = l.errors;
  // The format is judged on arrival, so reprogramming the UART while a byte is under way still
  // spoils it.
  if (!format_matches(l.com)) errors |= uart_lsr_fe;
  uart_receive(l.com, l.byte, errors);
  pull(l);
}

void on_format(void* ctx, uint16_t, uint8_t lcr) {
  PeerLine& l = *static_cast<PeerLine*>(ctx);
  const bool was = l.lcr & uart_lcr_break, now = lcr & uart_lcr_break;
  l.lcr = lcr;
  // Only a change of the break bit counts; rewriting the LCR with the bit still set logs no second
  // break.
  if (now && !was) {
    if (l.break_count < break_log) l.breaks[l.break_count++] = {pc_now_ns(), 0};
    if (l.end && l.end->brk) l.end->brk(l.ctx);
  } else if (was && !now && l.break_count > 0) {
    l.breaks[l.break_count - 1].end_ns = pc_now_ns();
  }
}

uint8_t on_modem_in(void* ctx) { return static_cast<PeerLine*>(ctx)->modem; }

// The held byte arrives at the next delivery point, after the ISR that read RBR: a new edge.
void on_rbr_read(void* ctx) {
  PeerLine& l = *static_cast<PeerLine*>(ctx);
  if (!l.held) return;
  l.held = false;
  pc_timer_arm(l.timer, pc_now_ns());
}

void on_transmit(void* ctx, uint8_t byte) {
  PeerLine& l = *static_cast<PeerLine*>(ctx);
  // A full log drops the byte from the record only; the far end still hears it.
  if (l.sent_count < sent_log_bytes) l.sent[l.sent_count++] = byte;
  if (!format_matches(l.com)) return;
  if (l.end && l.end->heard) l.end->heard(l.ctx, byte);
  // Pulling after heard lets an answer prepared there start at once. A busy line needs no pull,
  // since on_byte_done does it.
  if (!l.busy) pull(l);
}

constexpr UartLine peer_uart_line{
    .format = on_format, .modem_in = on_modem_in, .transmit = on_transmit, .rbr_read = on_rbr_read};

bool calc_end_next(void* ctx, uint8_t* byte, uint64_t* gap_ns, uint8_t* error_bits) {
  return calc_next(static_cast<Calc*>(ctx), byte, gap_ns, error_bits);
}
void calc_end_heard(void* ctx, uint8_t byte) { calc_heard(static_cast<Calc*>(ctx), byte); }
void calc_end_break(void* ctx) { calc_break(static_cast<Calc*>(ctx)); }
constexpr PeerEnd calc_end{calc_end_next, calc_end_heard, calc_end_break};

}  // namespace

void peer_line_attach(int com, const PeerEnd* end, void* ctx) {
  PeerLine* l = get(com);
  if (!l) return;
  // A line that already has a far end keeps its timer. It is disarmed so that the old end's
  // pending byte cannot arrive on the new one.
  const int timer = l->end ? l->timer : pc_timer_new(on_byte_done, l);
  pc_timer_disarm(timer);
  *l = {};
  l->com = com;
  l->end = end;
  l->ctx = ctx;
  l->timer = timer;
  l->modem = uart_msr_dsr;
  uart_attach(com, &peer_uart_line, l);
  pull(*l);
}

void peer_line_kick(int com) {
  PeerLine* l = get(com);
  // Without the busy check a kick would overwrite the byte under way and restart its timer.
  if (l && l->end && !l->busy) pull(*l);
}

void peer_line_hold(int com) {
  if (PeerLine* l = get(com)) l->hold = true;
}

void peer_line_modem(int com, uint8_t msr_bits) {
  PeerLine* l = get(com);
  if (!l) return;
  l->modem = msr_bits;
  uart_modem_changed(com);
}

int peer_line_sent(int com, uint8_t* out, int max) {
  const PeerLine* l = get(com);
  if (!l) return 0;
  int n = 0;
  for (; n < l->sent_count && n < max; ++n) out[n] = l->sent[n];
  return n;
}

int peer_line_breaks(int com, PeerBreak* out, int max) {
  const PeerLine* l = get(com);
  if (!l) return 0;
  int n = 0;
  for (; n < l->break_count && n < max; ++n) out[n] = l->breaks[n];
  return n;
}

void peer_line_calc(int com, const uint8_t* picture, CalcFault fault) {
  if (com < 1 || com > uart_ports) return;
  // Must come before the attach, which asks the calculator for its first byte straight away.
  calc_init(&peer_lines.calc[com - 1], picture, fault);
  peer_line_attach(com, &calc_end, &peer_lines.calc[com - 1]);
}

Calc* peer_line_calc_state(int com) {
  return com >= 1 && com <= uart_ports ? &peer_lines.calc[com - 1] : nullptr;
}
