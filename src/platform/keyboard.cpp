// The keyboard device and the BIOS keyboard interrupt (INT 09h).
#include "platform/keyboard.h"

#include "platform/pc.h"

namespace {

constexpr int queue_slots = 256;
constexpr uint16_t ring_first = 0x1E;
constexpr uint16_t ring_end = 0x3E;

struct KeyboardDevice {
  KeyEvent queue[queue_slots];
  int head, count;
  bool raised;  // IRQ 1 pending for the event at the front
  kbd_starved_fn starved;
};

KeyboardDevice keyboard;
PcResetHook reset_hook{[] { keyboard = {}; }};

void raise_front() {
  if (keyboard.count > 0 && !keyboard.raised) {
    keyboard.raised = true;
    pc_irq_pulse(1);
  }
}

bool take(KeyEvent* ev) {
  if (keyboard.count == 0) return false;
  *ev = keyboard.queue[keyboard.head];
  keyboard.head = (keyboard.head + 1) % queue_slots;
  --keyboard.count;
  keyboard.raised = false;
  raise_front();
  return true;
}

void ring_put(uint16_t word) {
  const uint16_t tail = pc_peekw(pc_bda_seg, 0x1C);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next == ring_end) next = ring_first;
  if (next == pc_peekw(pc_bda_seg, 0x1A)) return;  // full: the BIOS beeps and drops it
  pc_pokew(pc_bda_seg, tail, word);
  pc_pokew(pc_bda_seg, 0x1C, next);
}

// INT 09h as the BIOS has it: read the event, store a key, acknowledge.
void bios_int09() {
  KeyEvent ev{};
  const bool got = take(&ev);
  if (got && ev.kind == KeyEventKind::press) ring_put(ev.word);
  if (got && ev.kind == KeyEventKind::ctrl_break) {
    pc_pokew(pc_bda_seg, 0x1A, ring_first);
    pc_pokew(pc_bda_seg, 0x1C, ring_first);
    pc_int(0x1B);
    ring_put(0x0000);
  }
  pc_outp(0x20, 0x20);
  if (got && ev.kind == KeyEventKind::pause) {
    // The BIOS holds the machine, interrupts on, until something clears the pause bit.
    pc_pokeb(pc_bda_seg, 0x18, static_cast<uint8_t>(pc_peekb(pc_bda_seg, 0x18) | 0x08));
    pc_enable();
    while (pc_peekb(pc_bda_seg, 0x18) & 0x08) pc_idle();
  }
}

}  // namespace

void kbd_dev_boot() {
  const kbd_starved_fn starved = keyboard.starved;
  keyboard = {};
  keyboard.starved = starved;
  pc_pokew(pc_bda_seg, 0x1A, ring_first);
  pc_pokew(pc_bda_seg, 0x1C, ring_first);
  pc_pokew(pc_bda_seg, 0x80, ring_first);
  pc_pokew(pc_bda_seg, 0x82, ring_end);
  pc_setvect(0x09, bios_int09);
}

void kbd_dev_push(KeyEvent ev) {
  if (keyboard.count == queue_slots) return;
  keyboard.queue[(keyboard.head + keyboard.count) % queue_slots] = ev;
  ++keyboard.count;
  raise_front();
}

int kbd_dev_queued() { return keyboard.count; }

void kbd_dev_on_starved(kbd_starved_fn fn) { keyboard.starved = fn; }

uint16_t bios_key_read() {
  pc_enable();  // the BIOS waits with interrupts on
  uint16_t word = 0;
  while (!bios_key_peek(&word)) {
    if (keyboard.starved && keyboard.count == 0) keyboard.starved();
    pc_idle_for_input();
  }
  uint16_t head = pc_peekw(pc_bda_seg, 0x1A);
  head = static_cast<uint16_t>(head + 2);
  if (head == ring_end) head = ring_first;
  pc_pokew(pc_bda_seg, 0x1A, head);
  return word;
}

bool bios_key_peek(uint16_t* word) {
  pc_pump();
  const uint16_t head = pc_peekw(pc_bda_seg, 0x1A);
  if (head == pc_peekw(pc_bda_seg, 0x1C)) return false;
  *word = pc_peekw(pc_bda_seg, head);
  return true;
}
