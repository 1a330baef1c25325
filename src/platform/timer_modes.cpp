// Timer channel 0's mode: the control word, then count 0 (65536) low and high, with the ISA
// bus's pause between two accesses to the chip and interrupts off meanwhile.
#include "platform/timer_modes.h"

#include "platform/pc.h"

namespace {

void io_delay() { pc_outp(0x80, 0); }

void timer_mode(uint8_t control) {
  pc_disable();
  pc_outp(pit_control, control);
  io_delay();
  pc_outp(pit_data0, 0x00);
  io_delay();
  pc_outp(pit_data0, 0x00);
  pc_enable();
}

}  // namespace

void timer_rate_mode() { timer_mode(pit_mode2_lohi); }
void timer_square_mode() { timer_mode(pit_mode3_lohi); }
