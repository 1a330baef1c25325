// The start-up the link needs on the sim: hooks and timer mode as start-up installs them.
#pragma once

#include "link/serial.h"
#include "link/ticks.h"
#include "platform/pc.h"
#include "platform/pit8253.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_serial.h"

inline void link_boot() {
  sim_boot();
  esc_watch_off();
  break_hook_install();
  tick_hook_install();
  kbd_hook_install();
  timer_rate_mode();
}

inline double periods_since(uint64_t start_ns) {
  return static_cast<double>(pc_now_ns() - start_ns) / static_cast<double>(pit_period_ns());
}
