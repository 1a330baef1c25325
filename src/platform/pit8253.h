// The 8253/8254 timer, channel 0: an input clock of 1 193 182 Hz, a count that follows machine
// time, IRQ 0 at the end of every period (count 0 = 65536: 18.2065 Hz). Port 43h takes the
// control word (mode set, or latch 00h/04h), port 40h the count (low byte, then high byte) and
// gives the latched or live count back in the same order. Modes 2 (rate generator: the count
// falls by one per clock) and 3 (square wave: by two, twice a period) as the program uses them;
// a new mode and count restart the period.
#pragma once

#include <cstdint>

constexpr uint32_t pit_hz = 1193182;

void pit_boot();
uint8_t pit_mode();        // channel 0's mode, 0-5
uint32_t pit_reload();     // channel 0's count, 1-65536
uint64_t pit_period_ns();  // one period of channel 0
