// A booted sim with the screen set up as start-up does it, and helpers to read the screen.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_screen.h"
#include "ui/display.h"
#include "ui/kbd.h"

inline void ui_boot(const char* adapter = "vga") {
  sim_boot();
  ASSERT_TRUE(sim_display(adapter));
  vid_init();
  vid_load_charset();
  cursor_show(0);
}

inline std::string screen_line(int row) {
  char text[133];
  sim_screen_line(row, text);
  return text;
}

// The backdrop pattern: every cell distinct, so a repair from the wrong window shows.
inline uint16_t backdrop_cell(int x, int y) {
  return static_cast<uint16_t>(((x + y) % 15 + 1) << 8 | ('a' + (x * 7 + y * 3) % 26));
}
