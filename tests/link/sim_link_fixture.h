// A sim machine with the link's hooks in.
#pragma once

#include "link_fixture.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_serial.h"

inline void link_boot() {
  sim_boot();
  link_hooks_install();
}
