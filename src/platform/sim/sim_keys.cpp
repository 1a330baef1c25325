// Scripted keys at virtual times.
#include "platform/pc.h"
#include "platform/sim/sim.h"

namespace {

// Feeds scripted key events to the keyboard when virtual time reaches them. The script is kept in
// time order, and a single timer always aims at the first event not yet pushed.
constexpr int script_slots = 1024;

struct Scripted {
  uint64_t when_ns;
  KeyEvent ev;
};

struct KeyScript {
  Scripted items[script_slots];
  int count;  // items in the script
  int next;   // first item not yet pushed
  int timer;
};

KeyScript key_script;

void arm_next();

void on_due(void*) {
  // A loop, because several events can be due at one time.
  while (key_script.next < key_script.count && key_script.items[key_script.next].when_ns <= pc_now_ns())
    kbd_dev_push(key_script.items[key_script.next++].ev);
  arm_next();
}

void arm_next() {
  if (key_script.next < key_script.count)
    pc_timer_arm(key_script.timer, key_script.items[key_script.next].when_ns);
}

}  // namespace

void sim_keys_reset() {
  key_script = {};
  key_script.timer = pc_timer_new(on_due, nullptr);
}

void sim_event_at(uint64_t when_ns, KeyEvent ev) {
  if (key_script.count == script_slots) pc_table_full("sim key script", script_slots);
  // Keep the script in time order; equal times keep the order given.
  int i = key_script.count++;
  // Adding 20 to times 10 and 30 shifts 30 up one slot. The search stops at next, so an event
  // dated in the past never lands among those already pushed.
  while (i > key_script.next && key_script.items[i - 1].when_ns > when_ns) {
    key_script.items[i] = key_script.items[i - 1];
    --i;
  }
  key_script.items[i] = {when_ns, ev};
  // The new event may now be the earliest, so the timer is aimed again.
  arm_next();
}

void sim_key_at(uint64_t when_ns, uint16_t word) { sim_event_at(when_ns, {KeyEventKind::press, word}); }

void sim_keys(uint64_t first_ns, uint64_t gap_ns, const uint16_t* words, int count) {
  for (int i = 0; i < count; ++i) sim_key_at(first_ns + gap_ns * static_cast<uint64_t>(i), words[i]);
}

int sim_keys_left() { return key_script.count - key_script.next + kbd_dev_queued(); }
