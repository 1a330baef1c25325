// The 8250/16450 UART.
#include "platform/uart8250.h"

#include "platform/pc.h"

namespace {

// Models the UART registers of four COM ports between the program's port accesses and a binding on
// the line side. uart_in and uart_out change the registers and call the binding; uart_receive and
// uart_modem_changed bring in what the binding has. Sending goes through a timer that ends in
// on_char_out. These paths finish in update, which works out the interrupt state of all ports
// together because they share IRQ lines.
constexpr uint16_t bases[uart_ports] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int irqs[uart_ports] = {4, 3, 4, 3};

constexpr uint8_t lcr_dlab = 0x80;
constexpr uint8_t ier_rx = 0x01, ier_thre = 0x02, ier_line = 0x04, ier_modem = 0x08;
constexpr uint8_t mcr_out2 = 0x08;
constexpr uint8_t lsr_errors = 0x1E;
constexpr uint8_t iir_none = 0x01, iir_line = 0x06, iir_rx = 0x04, iir_thre = 0x02, iir_modem = 0x00;

struct Uart {
  bool attached;
  bool listed;    // in the BIOS table
  bool accessed;  // the program has touched a register
  const UartLine* line;
  void* ctx;
  uint8_t rbr, thr, ier, iir, lcr, mcr, lsr, msr, scr;
  uint16_t divisor;
  bool thre_pending;  // THRE interrupt not yet acknowledged
  int timer;          // transmitter: fires when the character is out
};

struct Uarts {
  Uart u[uart_ports];
};

Uarts uarts;

void reset_all() {
  uarts = {};
  // Zero would pass for a timer handle, as uart_attach takes any value from 0 up to be an existing
  // timer.
  for (Uart& u : uarts.u) u.timer = -1;
}

PcResetHook reset_hook{reset_all};

Uart* get(int com) { return com >= 1 && com <= uart_ports ? &uarts.u[com - 1] : nullptr; }

// IIR and the interrupt lines, from the register state. Called after every change.
void update() {
  bool level[8] = {};
  for (int i = 0; i < uart_ports; ++i) {
    Uart& u = uarts.u[i];
    if (!u.attached) continue;
    uint8_t iir = iir_none;
    // The order is the chip's priority: line status, received data, transmitter empty, modem
    // status. Only the highest cause shows in IIR; the next appears once that one is cleared.
    if ((u.ier & ier_line) && (u.lsr & lsr_errors))
      iir = iir_line;
    else if ((u.ier & ier_rx) && (u.lsr & uart_lsr_dr))
      iir = iir_rx;
    else if ((u.ier & ier_thre) && u.thre_pending)
      iir = iir_thre;
    else if ((u.ier & ier_modem) && (u.msr & 0x0F))
      iir = iir_modem;
    u.iir = iir;
    // IIR is set even with OUT2 off, so a polling program still sees the cause. Either port of a
    // pair can raise the shared level.
    if (iir != iir_none && (u.mcr & mcr_out2)) level[irqs[i]] = true;
  }
  pc_irq_line(3, level[3]);
  pc_irq_line(4, level[4]);
}

// Deltas add up until MSR is read. With CTS on before (10h) and DSR now on as well (30h), the
// changed bit is 20h, the delta 02h and MSR becomes 32h.
void refresh_msr(Uart& u) {
  const uint8_t lines = u.line && u.line->modem_in ? static_cast<uint8_t>(u.line->modem_in(u.ctx) & 0xF0) : 0;
  const uint8_t old = u.msr & 0xF0;
  const uint8_t changed = lines ^ old;
  uint8_t delta = u.msr & 0x0F;
  if (changed & uart_msr_cts) delta |= 0x01;
  if (changed & uart_msr_dsr) delta |= 0x02;
  if ((old & uart_msr_ri) && !(lines & uart_msr_ri)) delta |= 0x04;  // trailing edge of RI
  if (changed & uart_msr_dcd) delta |= 0x08;
  u.msr = static_cast<uint8_t>(lines | delta);
}

void tell_format(Uart& u) {
  if (u.line && u.line->format) u.line->format(u.ctx, u.divisor, u.lcr);
}

void first_touch(Uart& u) {
  if (u.accessed) return;
  // Set before the call, so a register access made from within the callback cannot report a second
  // first access.
  u.accessed = true;
  if (u.line && u.line->first_access) u.line->first_access(u.ctx);
}

void on_char_out(void* ctx) {
  Uart& u = *static_cast<Uart*>(ctx);
  // THRE and TEMT rise together because no separate shift register is modelled. They are set
  // before the binding gets the byte, so it sees an idle transmitter if it calls back.
  u.lsr |= uart_lsr_thre | uart_lsr_temt;
  u.thre_pending = true;
  if (u.line && u.line->transmit) u.line->transmit(u.ctx, u.thr);
  update();
}

uint8_t uart_in(void* ctx, uint16_t port) {
  Uart& u = *static_cast<Uart*>(ctx);
  first_touch(u);
  const bool dlab = u.lcr & lcr_dlab;
  uint8_t v = 0xFF;
  switch (port & 7) {
    case 0:
      if (dlab) return static_cast<uint8_t>(u.divisor);
      v = u.rbr;
      // The byte is already saved in v, because rbr_read may deliver the next one into RBR at
      // once. DR must be clear by then, or that delivery would count as an overrun.
      if (u.lsr & uart_lsr_dr) {
        u.lsr &= static_cast<uint8_t>(~uart_lsr_dr);
        update();
        if (u.line && u.line->rbr_read) u.line->rbr_read(u.ctx);
      }
      return v;
    case 1: return dlab ? static_cast<uint8_t>(u.divisor >> 8) : u.ier;
    case 2:
      v = u.iir;
      // Reading IIR acknowledges only a THRE interrupt, and only when it is the cause reported.
      // The other causes last until their own register is read.
      if (v == iir_thre) {
        u.thre_pending = false;
        update();
      }
      return v;
    case 3: return u.lcr;
    case 4: return u.mcr;
    case 5:
      v = u.lsr;
      u.lsr &= static_cast<uint8_t>(~lsr_errors);
      update();
      return v;
    case 6:
      refresh_msr(u);
      v = u.msr;
      // The line states stay as the base for the next comparison; only the deltas are cleared.
      u.msr &= 0xF0;
      update();
      return v;
    default: return u.scr;
  }
}

void uart_out(void* ctx, uint16_t port, uint8_t value) {
  Uart& u = *static_cast<Uart*>(ctx);
  first_touch(u);
  const bool dlab = u.lcr & lcr_dlab;
  switch (port & 7) {
    case 0:
      if (dlab) {
        // Each half of the divisor is reported as it is written, so the binding can briefly see a
        // mix of old and new bytes.
        u.divisor = static_cast<uint16_t>((u.divisor & 0xFF00) | value);
        tell_format(u);
        break;
      }
      u.thr = value;
      u.lsr &= static_cast<uint8_t>(~(uart_lsr_thre | uart_lsr_temt));
      u.thre_pending = false;
      // The pointer difference gives the index from 0, and adding 1 makes it the COM number.
      pc_timer_arm(u.timer, pc_now_ns() + uart_char_ns(static_cast<int>(&u - uarts.u) + 1));
      break;
    case 1:
      if (dlab) {
        u.divisor = static_cast<uint16_t>((u.divisor & 0x00FF) | (value << 8));
        tell_format(u);
        break;
      }
      // Enabling the THRE interrupt while THR is empty raises it at once, as on the 16450.
      if ((value & ier_thre) && !(u.ier & ier_thre) && (u.lsr & uart_lsr_thre)) u.thre_pending = true;
      u.ier = value & 0x0F;
      break;
    case 3:
      if (value != u.lcr) {
        u.lcr = value;
        tell_format(u);
      }
      break;
    case 4:
      u.mcr = value & 0x1F;
      if (u.line && u.line->modem_out) u.line->modem_out(u.ctx, u.mcr);
      break;
    case 7: u.scr = value; break;
    default: break;  // FCR (no FIFO), LSR and MSR writes
  }
  update();
}

// The BIOS's table of serial ports: the bases present, in COM order, from slot 0.
void write_bios_table() {
  // Slots are packed: if only COM2 is listed, 2F8h goes into slot 0 and the other three become 0.
  int slot = 0;
  for (int i = 0; i < uart_ports; ++i)
    if (uarts.u[i].attached && uarts.u[i].listed)
      pc_pokew(pc_bda_seg, static_cast<uint16_t>(2 * slot++), bases[i]);
  for (; slot < uart_ports; ++slot) pc_pokew(pc_bda_seg, static_cast<uint16_t>(2 * slot), 0);
}

}  // namespace

uint16_t uart_base(int com) { return com >= 1 && com <= uart_ports ? bases[com - 1] : 0; }

void uart_attach(int com, const UartLine* line, void* ctx) {
  Uart* u = get(com);
  if (!u) return;
  // The timer is kept across a second attach, as clearing the record would lose its handle.
  const int timer = u->timer >= 0 ? u->timer : pc_timer_new(on_char_out, u);
  *u = {};
  u->timer = timer;
  u->attached = true;
  u->listed = true;
  u->line = line;
  u->ctx = ctx;
  u->iir = iir_none;
  u->lsr = uart_lsr_thre | uart_lsr_temt;
  pc_port_map(bases[com - 1], 8, uart_in, uart_out, u);
  write_bios_table();
}

void uart_detach(int com) {
  Uart* u = get(com);
  if (!u || !u->attached) return;
  // A character still going out is dropped and never reaches the binding.
  pc_timer_disarm(u->timer);
  // Cleared before the two calls below, which both skip ports that are not attached: the port
  // leaves the table and its interrupt level falls.
  u->attached = false;
  pc_port_unmap(bases[com - 1], 8);
  write_bios_table();
  update();
}

void uart_set_listed(int com, bool listed) {
  Uart* u = get(com);
  if (!u || !u->attached) return;
  u->listed = listed;
  write_bios_table();
}

void uart_receive(int com, uint8_t byte, uint8_t error_bits) {
  Uart* u = get(com);
  if (!u || !u->attached) return;
  if (u->lsr & uart_lsr_dr) u->lsr |= uart_lsr_oe;  // RBR not read: the old byte is lost
  u->rbr = byte;
  // The mask keeps the caller from touching DR, THRE or TEMT through error_bits.
  u->lsr |= static_cast<uint8_t>(uart_lsr_dr | (error_bits & lsr_errors));
  update();
}

bool uart_rbr_full(int com) {
  const Uart* u = get(com);
  return u && (u->lsr & uart_lsr_dr);
}

void uart_modem_changed(int com) {
  Uart* u = get(com);
  if (!u || !u->attached) return;
  refresh_msr(*u);
  update();
}

uint16_t uart_divisor(int com) { return get(com) ? get(com)->divisor : 0; }
uint8_t uart_lcr(int com) { return get(com) ? get(com)->lcr : 0; }
uint8_t uart_mcr(int com) { return get(com) ? get(com)->mcr : 0; }
uint8_t uart_ier(int com) { return get(com) ? get(com)->ier : 0; }

uint64_t uart_char_ns(int com) {
  const Uart* u = get(com);
  if (!u) return 0;
  const uint32_t data_bits = 5u + (u->lcr & 3u);
  // Counted in half bits because five data bits with LCR bit 2 set take one and a half stop bits.
  // For 8N1 this gives 2 * 9 + 2 = 20; at divisor 12 (9600 baud) the result is 20 * 12 * 10^9 /
  // 230400 = 1041666 ns.
  uint32_t half_bits = 2u * (1u + data_bits) + ((u->lcr & 0x08) ? 2u : 0u);  // start, parity
  half_bits += (u->lcr & 0x04) ? (data_bits == 5 ? 3u : 4u) : 2u;            // stop bits
  // A divisor of 0 counts as 65536, which also keeps the character time from being zero.
  const uint64_t divisor = u->divisor ? u->divisor : 65536u;
  return half_bits * divisor * 1000000000ull / (2ull * uart_clock_hz);
}
