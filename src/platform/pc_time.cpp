// Machine time, the timer queue, the two delivery points, signals and the process end.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/pc.h"
#include "platform/pic8259.h"

namespace {

constexpr int timer_slots = 64;
constexpr int step_slots = 16;  // each of the two lists of stop and give-back steps

struct Timer {
  pc_timer_fn fn = nullptr;
  void* ctx = nullptr;
  uint64_t when_ns = 0;
  bool in_use = false;
  bool armed = false;
  bool made_up = false;    // a wait for input may sleep through it (pc_timer_made_up)
  uint64_t period_ns = 0;  // made up: the time from one firing to the next
};

struct TimeState {
  Timer timers[timer_slots];
  uint64_t charged_ns;  // CPU time on top of the face's clock
};

// One list of steps, each run once until it is registered again. The give-back list is read
// and run in a signal handler: a step is whole before the count shows it.
struct StepList {
  pc_stop_fn steps[step_slots];
  volatile sig_atomic_t done[step_slots];
  volatile sig_atomic_t count;
};

struct PowerState {
  pc_stop_fn power_off;
  StepList stops;
  StepList give_backs;
  volatile sig_atomic_t pending_sigint;
  volatile sig_atomic_t pending_power;  // the first power signal (SIGTERM, SIGHUP, ...), or 0
  bool powering_off;
};

uint64_t zero_clock() { return 0; }
void no_wait(uint64_t) {}
[[noreturn]] void host_exit(int code) { std::exit(code); }

TimeState pc_clock;
PowerState power;  // bindings register their stops before any reset: not part of machine state
PcFace face{.now_ns = zero_clock, .wait_until = no_wait};
pc_exit_fn exit_fn = host_exit;

PcResetHook reset_hook{[] {
  pc_clock = {};
  power.power_off = nullptr;
  power.pending_sigint = 0;
  power.pending_power = 0;
  power.powering_off = false;
}};

bool deliver_one();

// Runs every timer whose time has come, earliest first. A firing that is made up after a wait
// for input has its interrupt taken before the next, as it would have been on time; one that
// came while the CPU slept (before woke_ns, 0 when it did not sleep) ran its handler then, so
// the handler's time comes out of the sleep, as far as the sleep went on past the firing.
bool run_due(uint64_t woke_ns) {
  bool ran = false;
  for (;;) {
    const uint64_t now = pc_now_ns();
    int best = -1;
    for (int i = 0; i < timer_slots; ++i)
      if (pc_clock.timers[i].armed && pc_clock.timers[i].when_ns <= now &&
          (best < 0 || pc_clock.timers[i].when_ns < pc_clock.timers[best].when_ns))
        best = i;
    if (best < 0) return ran;
    Timer& t = pc_clock.timers[best];
    const uint64_t when = t.when_ns, charged = pc_clock.charged_ns;
    t.armed = false;
    t.fn(t.ctx);
    if (t.made_up) {
      deliver_one();
      if (when < woke_ns) pc_clock.charged_ns -= std::min(pc_clock.charged_ns - charged, woke_ns - when);
    }
    ran = true;
  }
}

// The earliest armed timer. A made-up one (the tick) counts at its nth firing from now: the
// first for any wait, none for a wait for input, which sleeps through them all.
bool next_event(uint64_t* when, uint32_t nth_tick) {
  bool any = false;
  for (const Timer& t : pc_clock.timers) {
    if (!t.armed || (t.made_up && nth_tick == 0)) continue;
    const uint64_t at = t.made_up ? t.when_ns + (nth_tick - 1) * t.period_ns : t.when_ns;
    if (!any || at < *when) {
      *when = at;
      any = true;
    }
  }
  return any;
}

void act_on_signals() {
  if (power.pending_power && !power.powering_off) {
    const int sig = power.pending_power;
    power.powering_off = true;
    if (power.power_off) power.power_off();
    pc_exit(128 + sig);
  }
  if (power.pending_sigint) {
    power.pending_sigint = 0;
    pc_int(0x1B);  // the BIOS's Ctrl-Break call, then DOS's Ctrl-C exit
    pc_int(0x23);
  }
}

// Hands the most urgent pending, unmasked request to its handler.
bool deliver_one() {
  if (!pc_if_set()) return false;
  const int irq = pic_take();
  if (irq < 0) return false;
  pc_int(static_cast<uint8_t>(8 + irq));
  return true;
}

// Hands every pending, unmasked request to its handler. Returns whether any was delivered.
bool deliver() {
  if (!pc_if_set()) return false;
  act_on_signals();
  bool any = false;
  for (int guard = 0; guard < 64; ++guard) {
    const int irq = pic_take();
    if (irq < 0) break;
    pc_int(static_cast<uint8_t>(8 + irq));
    any = true;
  }
  return any;
}

}  // namespace

uint64_t pc_now_ns() { return face.now_ns() + pc_clock.charged_ns; }

void pc_charge_ns(uint64_t ns) { pc_clock.charged_ns += ns; }

int pc_timer_new(pc_timer_fn fn, void* ctx) {
  for (int i = 0; i < timer_slots; ++i)
    if (!pc_clock.timers[i].in_use) {
      pc_clock.timers[i] = {.fn = fn, .ctx = ctx, .in_use = true};
      return i;
    }
  pc_table_full("timer slots", timer_slots);
}

void pc_timer_arm(int id, uint64_t when_ns) {
  if (id < 0 || id >= timer_slots || !pc_clock.timers[id].in_use) {
    char what[64];
    std::snprintf(what, sizeof what, "pc_timer_arm of %d, not a slot in use", id);
    pc_capacity_error("timer slots", what);
  }
  pc_clock.timers[id].when_ns = when_ns;
  pc_clock.timers[id].armed = true;
}

void pc_timer_disarm(int id) {
  if (id >= 0 && id < timer_slots) pc_clock.timers[id].armed = false;
}

void pc_timer_made_up(int id, uint64_t period_ns) {
  if (id < 0 || id >= timer_slots || !pc_clock.timers[id].in_use) return;
  pc_clock.timers[id].made_up = true;
  pc_clock.timers[id].period_ns = period_ns;
}

void pc_pump() {
  if (face.look) face.look();  // a key typed while the CPU is busy (a print) still arrives
  run_due(0);
  deliver();
}

namespace {

// How long a wait with nothing armed sleeps before it looks again: a wait for input wakes for
// the input itself.
constexpr uint64_t idle_look_ns = 1000000000ULL;
constexpr uint64_t input_look_ns = 60 * idle_look_ns;

// nth_tick: the tick the sleep ends at the latest (1: the next), 0 for none.
void idle(uint32_t nth_tick) {
  if (!pc_if_set()) return;  // a CPU waiting with interrupts off: nothing can arrive
  run_due(0);
  if (deliver()) return;
  uint64_t when = 0;
  if (next_event(&when, nth_tick)) {
    const uint64_t now = pc_now_ns();
    if (when > now) face.wait_until(when - pc_clock.charged_ns);
  } else {
    face.wait_until(pc_now_ns() - pc_clock.charged_ns + (nth_tick == 0 ? input_look_ns : idle_look_ns));
  }
  run_due(pc_now_ns());
  deliver();
}

}  // namespace

void pc_idle() { idle(1); }
void pc_idle_for_input() { idle(0); }
void pc_idle_ticks(uint32_t n) { idle(n > 0 ? n : 1); }

void pc_set_face(const PcFace& f) { face = f; }

void pc_on_power_off(pc_stop_fn fn) { power.power_off = fn; }

namespace {

void add_step(StepList& list, pc_stop_fn fn, const char* table) {
  for (int i = 0; i < list.count; ++i)
    if (list.steps[i] == fn) {
      list.done[i] = 0;
      return;
    }
  if (list.count == step_slots) pc_table_full(table, step_slots);
  list.steps[list.count] = fn;
  list.done[list.count] = 0;
  list.count = list.count + 1;
}

// The last registered first; async-signal-safe itself.
void run_steps(StepList& list) {
  for (int i = list.count - 1; i >= 0; --i)
    if (!list.done[i]) {
      list.done[i] = 1;
      list.steps[i]();
    }
}

}  // namespace

void pc_at_stop(pc_stop_fn fn) { add_step(power.stops, fn, "stop steps"); }
void pc_at_give_back(pc_stop_fn fn) { add_step(power.give_backs, fn, "give-back steps"); }

void pc_raise_signal(int sig) {
  if (sig == SIGINT)
    power.pending_sigint = 1;
  else if (!power.pending_power)
    power.pending_power = sig;  // the first one gives the exit status
}

void pc_run_stop_steps() {
  run_steps(power.stops);
  run_steps(power.give_backs);
}

void pc_run_give_back_steps() { run_steps(power.give_backs); }

void pc_set_exit(pc_exit_fn fn) { exit_fn = fn ? fn : host_exit; }

void pc_exit(int code) {
  pc_run_stop_steps();
  exit_fn(code);
  std::abort();  // an exit function must not return
}
