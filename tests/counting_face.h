// A face of the test's own on virtual time, counting the CPU's sleeps: installed right after a
// sim boot (virtual time 0), it carries on the sim's clock.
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
                 .wait_until = [](uint64_t t) {
                   ++sleeps;
                   if (t > now) now = t;
                 }});
  }
};
