// Tick and break hooks: the tick counter and its waits, the settle delay on the timer chip's
// latched count, and the ESC watch on the keyboard interrupt.
#include "link/ticks.h"

#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/timer_modes.h"

uint8_t tick_count;
uint8_t abort_flag;
uint8_t esc_watch;

namespace {

constexpr uint8_t vec_keyboard = 0x09;
constexpr uint8_t vec_ctrl_break = 0x1B;
constexpr uint8_t vec_user_tick = 0x1C;
constexpr uint8_t vec_ctrl_c = 0x23;

constexpr uint8_t pit_latch0 = 0x04;
constexpr int settle_readings = 5;

constexpr uint16_t bda_kbd_flags2 = 0x18;  // bit 3: the BIOS's pause state
constexpr uint8_t pause_bit = 0x08;
constexpr uint16_t bda_kbd_head = 0x1A;
constexpr uint16_t bda_kbd_tail = 0x1C;
// The BIOS key buffer is a ring of two-byte key words at offsets 1Eh to 3Ch; 3Eh is one past the
// last, where an index goes back to 1Eh.
constexpr uint16_t kbd_ring_first = 0x1E;
constexpr uint16_t kbd_ring_end = 0x3E;
constexpr uint16_t key_esc = 0x011B;

// The handlers that were on the vectors before the hooks went in.
struct SavedVectors {
  pc_handler user_tick;
  pc_handler keyboard;
  pc_handler ctrl_break;
  pc_handler ctrl_c;
};

SavedVectors saved;
PcResetHook reset_hook{[] {
  saved = {};
  tick_count = 0;
  abort_flag = 0;
  esc_watch = 0;
}};

// The latch command freezes the count so that the two reads, low byte first, belong to one value.
// Callers keep interrupts off, or a handler using the timer could split the pair.
uint16_t latched_count() {
  pc_outp(pit_control, pit_latch0);
  const uint8_t lo = pc_inp(pit_data0);
  const uint8_t hi = pc_inp(pit_data0);
  return static_cast<uint16_t>(lo | (hi << 8));
}

void tick_handler() {
  pc_call_handler(saved.user_tick);
  ++tick_count;
  // The BIOS pause loop spins until this bit clears, so clearing it on each tick ends a Pause
  // within a tick.
  pc_pokeb(pc_bda_seg, bda_kbd_flags2,
           static_cast<uint8_t>(pc_peekb(pc_bda_seg, bda_kbd_flags2) & ~pause_bit));
}

void break_handler() {}

void kbd_handler() {
  pc_call_handler(saved.keyboard);
  // The chained handler may return with interrupts on; they stay off while the buffer's head is
  // moved.
  pc_disable();
  if (esc_watch == 0) return;
  uint16_t head = pc_peekw(pc_bda_seg, bda_kbd_head);
  while (head != pc_peekw(pc_bda_seg, bda_kbd_tail)) {
    if (pc_peekw(pc_bda_seg, head) == key_esc) abort_flag = 1;
    head = static_cast<uint16_t>(head + 2);
    if (head == kbd_ring_end) head = kbd_ring_first;
    pc_pokew(pc_bda_seg, bda_kbd_head, head);
  }
}

}  // namespace

void settle_delay(int16_t n_clocks) {
  pc_disable();
  const uint16_t start = latched_count();
  for (int i = 0; i < settle_readings; ++i) {
    const uint16_t now = latched_count();
    // The timer counts down, and the 16-bit subtraction survives a wrap: start 0010h and now FFF0h
    // give 20h, 32 counts. Five readings end the loop even if n_clocks is not reached.
    if (static_cast<int16_t>(static_cast<uint16_t>(start - now)) >= n_clocks) break;
  }
  pc_enable();
}

void tick_wait(uint8_t n_ticks) {
  // The first tick can come at once, so n ticks last between n-1 and n tick periods. Without the
  // tick hook the count stands still and this never ends.
  tick_count = 0;
  while (static_cast<int8_t>(tick_count) < static_cast<int8_t>(n_ticks)) pc_idle();
}

void link_pause() { tick_wait(36); }

void tick_hook_install() {
  // Saved before the hook goes in, since a tick may chain through it immediately. A second install
  // without a remove would save tick_handler itself, which would then call itself endlessly.
  saved.user_tick = dos_get_vector(vec_user_tick);
  dos_set_vector(vec_user_tick, tick_handler);
}

void tick_hook_remove() { dos_set_vector(vec_user_tick, saved.user_tick); }

void break_hook_install() {
  saved.ctrl_c = dos_get_vector(vec_ctrl_c);
  saved.ctrl_break = dos_get_vector(vec_ctrl_break);
  dos_set_vector(vec_ctrl_c, break_handler);
  dos_set_vector(vec_ctrl_break, break_handler);
}

void break_hook_remove() {
  dos_set_vector(vec_ctrl_break, saved.ctrl_break);
  dos_set_vector(vec_ctrl_c, saved.ctrl_c);
}

void kbd_hook_install() {
  saved.keyboard = dos_get_vector(vec_keyboard);
  pc_disable();
  dos_set_vector(vec_keyboard, kbd_handler);
  pc_enable();
}

void kbd_hook_remove() {
  pc_disable();
  dos_set_vector(vec_keyboard, saved.keyboard);
  pc_enable();
}

void esc_watch_on() {
  abort_flag = 0;
  esc_watch = 1;
}

void esc_watch_off() {
  // Turning the watch off also forgets an ESC, so the caller must have taken its result from
  // abort_flag before this.
  abort_flag = 0;
  esc_watch = 0;
}
