// What a test of sleeping through the ticks counts: the CPU's sleeps, through a face of the
// test's own on virtual time (installed right after a sim boot, at virtual time 0, it carries
// on the sim's clock), and the ticks a hook on INT 1Ch saw, each in turn.
#pragma once

#include <cstdint>

#include "platform/pc.h"

struct CountingFace {
  static inline uint64_t now = 0;
  static inline int sleeps = 0;
  static void install() {
    now = 0;
    sleeps = 0;
    pc_set_face({.now_ns = [] { return now; },
                 .wait_until =
                     [](uint64_t t) {
                       ++sleeps;
                       if (t > now) now = t;
                     }});
  }
};

// A hook on INT 1Ch (or under another's): its calls, and those that found the BIOS count one up
// on the last, so a tick made up out of turn, skipped or doubled shows.
struct TickCount {
  static inline int calls = 0;
  static inline int in_order = 0;
  static inline uint32_t last_bda = 0;
  static uint32_t bda() {
    return pc_peekw(pc_bda_seg, 0x6C) | (static_cast<uint32_t>(pc_peekw(pc_bda_seg, 0x6E)) << 16);
  }
  static void start() {
    calls = in_order = 0;
    last_bda = bda();
  }
  static void hook() {
    ++calls;
    if (bda() == last_bda + 1) ++in_order;
    last_bda = bda();
  }
};
