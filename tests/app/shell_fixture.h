// Keys and screen reading for runs of the whole program on the sim.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_screen.h"

// Key words as the keyboard gives them.
constexpr uint16_t kw_x = 0x2D78, kw_y = 0x1579;

// Keys one after the other, 100 ms apart, the first one second from now: long after start-up
// has reached the main loop's flush.
inline uint64_t script_keys(std::initializer_list<uint16_t> words, uint64_t first_ns = sim_s) {
  uint64_t t = pc_now_ns() + first_ns;
  for (uint16_t w : words) {
    sim_key_at(t, w);
    t += 100 * sim_ms;
  }
  return t;
}

// Exit, Yes: the way a run ends.
inline void quit_keys() { script_keys({kw_x, kw_y}); }

inline std::string screen_row(int row) {
  char text[133];
  sim_screen_line(row, text);
  return text;
}
