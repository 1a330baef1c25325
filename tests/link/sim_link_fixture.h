// A sim machine with the link's hooks in.
#pragma once

#include "link_fixture.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_serial.h"

inline void link_boot() {
  sim_boot();
  link_hooks_install();
}

// A UART as another program may leave it: 300 baud 7E2 (divisor 0180h), DTR only, THRE
// interrupts, then the line control register given (1Eh, or 9Eh with DLAB still set).
inline void leave_uart(uint16_t base, uint8_t lcr) {
  pc_outp(base + 3, 0x80);
  pc_outp(base + 0, 0x80);
  pc_outp(base + 1, 0x01);
  pc_outp(base + 3, 0x1E);
  pc_outp(base + 4, 0x01);
  pc_outp(base + 1, 0x02);
  pc_outp(base + 3, lcr);
}
