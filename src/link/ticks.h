// Tick and break hooks: the link's time base and the ESC watch (the timer's modes are the
// platform's, platform/timer_modes.h).
//
// tick_hook_install puts tick_handler on INT 1Ch: it chains to the previous handler, counts
// tick_count (8 bits, compared signed, so no bound above 127) and clears the BIOS pause bit.
// kbd_hook_install puts kbd_handler on INT 09h: it chains to the BIOS first and, while the ESC
// watch is on, empties the BIOS key buffer, setting abort_flag when a key word is 011Bh.
// break_hook_install makes INT 1Bh and INT 23h do nothing. Every wait of the link and the
// printer polls with interrupts on and idles the CPU once a turn.
#pragma once

#include <cstdint>

extern uint8_t tick_count;  // advanced by tick_handler; reset by each wait
extern uint8_t abort_flag;  // ESC seen during a watch
extern uint8_t esc_watch;   // 1 while the watch is on

void settle_delay(int16_t n_clocks);
void tick_wait(uint8_t n_ticks);
void link_pause();  // 36 ticks, about two seconds

void tick_hook_install();
void tick_hook_remove();
void break_hook_install();
void break_hook_remove();
void kbd_hook_install();
void kbd_hook_remove();
void esc_watch_on();
void esc_watch_off();
