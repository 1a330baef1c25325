// Timer channel 0 as the program sets it, through the 8253's ports: mode 2 (rate generator)
// while the program runs, in which a latched count falls by exactly one per clock, and mode 3
// (square wave, the BIOS's) around the bell and after the program. Both with count 65536, so
// IRQ 0 keeps its 18.2065 Hz.
#pragma once

#include <cstdint>

constexpr uint16_t pit_data0 = 0x40;      // channel 0's count: low byte, then high byte
constexpr uint16_t pit_control = 0x43;    // the control word: a mode, or a latch
constexpr uint8_t pit_mode2_lohi = 0x34;  // channel 0, low then high byte, mode 2, binary
constexpr uint8_t pit_mode3_lohi = 0x36;  // the same in mode 3

void timer_rate_mode();    // channel 0, mode 2, count 65536
void timer_square_mode();  // channel 0, mode 3, count 65536 (the BIOS's)
