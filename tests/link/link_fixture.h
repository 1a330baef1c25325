// The link's hooks as start-up installs them and shutdown removes them, and the sim boot the
// link tests, the fuzz target and the benchmark start from.
#pragma once

#include "link/serial.h"
#include "link/ticks.h"
#include "platform/pc.h"
#include "platform/pit8253.h"
#include "platform/timer_modes.h"

inline void link_hooks_install() {
  esc_watch_off();
  break_hook_install();
  tick_hook_install();
  kbd_hook_install();
  timer_rate_mode();
}

inline void link_hooks_remove() {
  tick_hook_remove();
  kbd_hook_remove();
  timer_square_mode();
  break_hook_remove();
}

inline double periods_since(uint64_t start_ns) {
  return static_cast<double>(pc_now_ns() - start_ns) / static_cast<double>(pit_period_ns());
}
