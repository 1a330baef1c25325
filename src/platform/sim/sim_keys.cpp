// Scripted keys at virtual times.
#include "platform/pc.h"
#include "platform/sim/sim.h"

namespace {

constexpr int script_slots = 1024;

struct Scripted {
  uint64_t when_ns;
  KeyEvent ev;
};

struct KeyScript {
  Scripted items[script_slots];
  int count;   // items in the script
  int next;    // first item not yet pushed
  int timer;
};

KeyScript ks;

void arm_next();

void on_due(void*) {
  while (ks.next < ks.count && ks.items[ks.next].when_ns <= pc_now_ns())
    kbd_dev_push(ks.items[ks.next++].ev);
  arm_next();
}

void arm_next() {
  if (ks.next < ks.count) pc_timer_arm(ks.timer, ks.items[ks.next].when_ns);
}

}  // namespace

void sim_keys_reset() {
  ks = {};
  ks.timer = pc_timer_new(on_due, nullptr);
}

void sim_event_at(uint64_t when_ns, KeyEvent ev) {
  if (ks.count == script_slots) return;
  // Keep the script in time order; equal times keep the order given.
  int i = ks.count++;
  while (i > ks.next && ks.items[i - 1].when_ns > when_ns) {
    ks.items[i] = ks.items[i - 1];
    --i;
  }
  ks.items[i] = {when_ns, ev};
  arm_next();
}

void sim_key_at(uint64_t when_ns, uint16_t word) {
  sim_event_at(when_ns, {KeyEventKind::press, word});
}

void sim_keys(uint64_t first_ns, uint64_t gap_ns, const uint16_t* words, int count) {
  for (int i = 0; i < count; ++i) sim_key_at(first_ns + gap_ns * static_cast<uint64_t>(i), words[i]);
}

int sim_keys_left() { return ks.count - ks.next + kbd_dev_queued(); }
