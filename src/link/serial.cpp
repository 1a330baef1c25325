// The serial port driver.
#include "link/serial.h"

#include "link/ticks.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace {

struct PortRow {
  uint16_t base;
  uint8_t vector;
  uint8_t pic_enable;  // AND mask that unmasks the IRQ
};
constexpr PortRow port_table[4] = {
    {0x3F8, 0x0C, 0xEF}, {0x2F8, 0x0B, 0xF7}, {0x3E8, 0x0C, 0xEF}, {0x2E8, 0x0B, 0xF7}};

constexpr uint16_t reg_data = 0, reg_ier = 1, reg_iir = 2, reg_lcr = 3, reg_mcr = 4, reg_lsr = 5, reg_msr = 6;
constexpr uint8_t lcr_dlab = 0x80, lcr_break = 0x40, lcr_8n1 = 0x03;
constexpr uint8_t mcr_dtr_rts_out2 = 0x0B;
constexpr uint8_t ier_rx_and_line = 0x05;
constexpr uint8_t divisor_9600_high = 0x00, divisor_9600_low = 0x0C;
constexpr uint8_t lsr_error_bits = 0x1E, lsr_thre = 0x20;
constexpr uint8_t msr_cts = 0x10, msr_dsr = 0x20;
constexpr uint8_t iir_none_pending = 0x01;
constexpr uint16_t pic_mask_port = 0x21, pic_command_port = 0x20;
constexpr uint8_t pic_eoi = 0x20;
constexpr uint16_t bda_com_table = 0x0000;
constexpr uint16_t bda_tick_low = 0x6C, bda_tick_high = 0x6E;
constexpr uint32_t ticks_a_day = 0x1800B0;  // where the BIOS count goes back to 0 at midnight

constexpr uint8_t wait_ticks = 36;
constexpr uint8_t break_ticks = 2;
constexpr uint8_t quiet_ticks = 2;
// Both quiet-line waits give up after 36 ticks of 2-tick turns and go on as if the line had
// fallen quiet: a whole reply takes under half a second, so only a line that never stops
// sending reaches the bound.
constexpr int quiet_turns = wait_ticks / quiet_ticks;
constexpr int16_t settle_clocks = 90;
constexpr uint16_t ring_mask = rx_ring_bytes - 1;

constexpr int16_t st_transmit_error = -1;
constexpr int16_t st_user_abort = -2;
constexpr int16_t st_receive_error = 14;

struct UartSave {
  uint8_t lcr, mcr, ier, dlm, dll, pic_mask, vector;
  pc_handler previous;
};

struct SerialDriver {
  uint16_t base;
  UartSave save;
  uint16_t in, out;  // in: com_isr only; out: the main flow only
  uint8_t line_error;
  uint8_t rx_activity;
  uint32_t last_rx_tick;  // the BIOS tick count at the last receive interrupt (or the open)
  uint8_t rx_ring[rx_ring_bytes];
};

SerialDriver driver;
PcResetHook reset_hook{[] { driver = {}; }};

uint8_t reg_in(uint16_t reg) { return pc_inp(static_cast<uint16_t>(driver.base + reg)); }
void reg_out(uint16_t reg, uint8_t v) { pc_outp(static_cast<uint16_t>(driver.base + reg), v); }
bool ticks_reached(uint8_t n) { return static_cast<int8_t>(tick_count) >= static_cast<int8_t>(n); }

uint32_t bios_ticks() {
  return pc_peekw(pc_bda_seg, bda_tick_low) |
         (static_cast<uint32_t>(pc_peekw(pc_bda_seg, bda_tick_high)) << 16);
}

// Whole ticks since the last receive interrupt, across midnight's return to 0.
uint32_t ticks_since_rx() {
  const uint32_t now = bios_ticks();
  return now >= driver.last_rx_tick ? now - driver.last_rx_tick : now + ticks_a_day - driver.last_rx_tick;
}

bool bios_lists(uint16_t base) {
  for (uint16_t slot = 0; slot < 4; ++slot)
    if (pc_peekw(pc_bda_seg, static_cast<uint16_t>(bda_com_table + 2 * slot)) == base) return true;
  return false;
}

void drain_uart() {
  for (int turn = 1;; ++turn) {
    (void)reg_in(reg_data);
    (void)reg_in(reg_lsr);
    (void)reg_in(reg_iir);
    tick_wait(quiet_ticks);
    if (reg_in(reg_iir) & iir_none_pending) return;
    if (turn == quiet_turns) return;
  }
}

}  // namespace

int16_t com_open(int16_t port) {
  if (port < 1 || port > 4 || !bios_lists(port_table[port - 1].base)) {
    pc_enable();
    return -1;
  }
  const PortRow& row = port_table[port - 1];
  driver.base = row.base;
  driver.save.lcr = reg_in(reg_lcr);
  reg_out(reg_lcr, 0x00);
  driver.save.mcr = reg_in(reg_mcr);
  reg_out(reg_mcr, mcr_dtr_rts_out2);
  driver.save.ier = reg_in(reg_ier);
  reg_out(reg_ier, ier_rx_and_line);
  reg_out(reg_lcr, lcr_dlab);
  driver.save.dlm = reg_in(reg_ier);
  reg_out(reg_ier, divisor_9600_high);
  driver.save.dll = reg_in(reg_data);
  reg_out(reg_data, divisor_9600_low);
  reg_out(reg_lcr, lcr_8n1);

  drain_uart();

  driver.in = driver.out = 0;
  driver.line_error = 0;
  driver.rx_activity = 0;
  driver.last_rx_tick = bios_ticks();

  driver.save.vector = row.vector;
  driver.save.previous = dos_get_vector(row.vector);
  dos_set_vector(row.vector, com_isr);
  driver.save.pic_mask = pc_inp(pic_mask_port);
  pc_outp(pic_mask_port, driver.save.pic_mask & row.pic_enable);
  pc_enable();
  return 0;
}

// Each register goes back with DLAB as it needs it: the divisor with DLAB on, IER with DLAB
// off, and LCR as found last of all, so a UART found with DLAB set keeps its divisor and gets
// its own IER back instead of having the divisor latch written twice.
int16_t com_close() {
  reg_out(reg_mcr, driver.save.mcr);
  reg_out(reg_lcr, lcr_dlab);
  reg_out(reg_ier, driver.save.dlm);
  reg_out(reg_data, driver.save.dll);
  reg_out(reg_lcr, driver.save.lcr & static_cast<uint8_t>(~lcr_dlab));
  dos_set_vector(driver.save.vector, driver.save.previous);
  reg_out(reg_ier, driver.save.ier);
  reg_out(reg_lcr, driver.save.lcr);
  pc_outp(pic_mask_port, driver.save.pic_mask);
  return 0;
}

// One byte per interrupt, nothing else: it must keep up with 9600 baud without a FIFO.
void com_isr() {
  driver.rx_activity = 0xFF;
  driver.last_rx_tick = bios_ticks();
  const uint8_t byte = reg_in(reg_data);
  const uint8_t errors = reg_in(reg_lsr) & lsr_error_bits;
  if (errors) {
    driver.line_error = errors;
  } else {
    driver.rx_ring[driver.in] = byte;
    driver.in = (driver.in + 1) & ring_mask;
  }
  pc_outp(pic_command_port, pic_eoi);
}

int16_t com_put_byte(uint8_t byte) {
  tick_count = 0;
  for (;;) {
    if (abort_flag) return st_user_abort;
    if (driver.line_error) return st_transmit_error;
    if (!(reg_in(reg_msr) & msr_cts)) break;
    if (ticks_reached(wait_ticks)) return st_transmit_error;
    pc_idle();
  }
  tick_count = 0;
  for (;;) {
    if (abort_flag) return st_user_abort;
    if (driver.line_error) return st_transmit_error;
    if (reg_in(reg_lsr) & lsr_thre) {
      reg_out(reg_data, byte);
      return 0;
    }
    if (ticks_reached(wait_ticks)) return st_transmit_error;
    pc_idle();
  }
}

int16_t com_send(const uint8_t* buffer, int16_t n) {
  settle_delay(settle_clocks);
  for (int16_t i = 0; i < n; ++i) {
    const int16_t r = com_put_byte(buffer[i]);
    if (r != 0) return r;
  }
  return 0;
}

int16_t com_get_byte(uint8_t* byte) {
  tick_count = 0;
  for (;;) {
    if (abort_flag) {
      com_break();
      return st_user_abort;
    }
    if (driver.line_error) {
      com_break();
      return st_receive_error;
    }
    if (driver.out != driver.in) {
      *byte = driver.rx_ring[driver.out];
      driver.out = (driver.out + 1) & ring_mask;
      return 0;
    }
    if (ticks_reached(wait_ticks)) {
      com_break();
      return st_receive_error;
    }
    // Only the line, a key or the time-out's tick ends the wait: the ticks before it are slept
    // through and made up.
    pc_idle_ticks(static_cast<uint32_t>(wait_ticks - static_cast<int8_t>(tick_count)));
  }
}

int16_t com_recv(uint8_t* buffer, int16_t n) {
  for (int16_t i = 0; i < n; ++i) {
    const int16_t r = com_get_byte(&buffer[i]);
    if (r != 0) return r;
  }
  return 0;
}

void com_break() {
  reg_out(reg_lcr, reg_in(reg_lcr) | lcr_break);
  tick_wait(break_ticks);
  reg_out(reg_lcr, reg_in(reg_lcr) & static_cast<uint8_t>(~lcr_break));
}

// Two ticks already gone by without a receive interrupt are a whole quiet wait: a line that
// has been silent since (after the pause, at the menu) is emptied at once.
int16_t rx_reset() {
  if (ticks_since_rx() < quiet_ticks) {
    for (int turn = 0; turn < quiet_turns; ++turn) {
      driver.rx_activity = 0;
      tick_wait(quiet_ticks);
      if (driver.rx_activity == 0) break;
    }
  }
  (void)reg_in(reg_data);
  (void)reg_in(reg_lsr);
  (void)reg_in(reg_iir);
  pc_disable();
  driver.rx_activity = 0;
  driver.line_error = 0;
  driver.out = 0;
  driver.in = 0;
  pc_enable();
  return 0;
}

int16_t com_cable_ok() {
  settle_delay(settle_clocks);
  return (reg_in(reg_msr) & msr_dsr) ? 0 : -1;
}
