// The sim: the same PC with virtual time and virtual devices, for deterministic tests.
//
// sim_boot resets the whole machine and all program state to time 0. Virtual time moves only
// when the PC sleeps (pc_idle with nothing due jumps to the next event) and by the 1 us each
// port access costs, so a two-second time-out costs nothing. sim_run runs a program entry to
// its process end and gives back the exit code. Keys are scripted at virtual times; when the
// program waits for a key and the script is used up, the run ends with sim_starved and a
// message on stderr instead of hanging. Later modules add their virtual devices (serial peers,
// printer, drives, display) beside this header.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"

constexpr int sim_starved = -1000;  // exit code of a run whose key script ran out
constexpr uint64_t sim_ms = 1000000;
constexpr uint64_t sim_s = 1000000000;

void sim_boot();
uint64_t sim_now_ns();
void sim_run_until(uint64_t when_ns);  // the CPU idles (interrupts on) until then

using sim_entry_fn = int (*)(int argc, char** argv);
int sim_run(sim_entry_fn entry, int argc, const char* const* argv);

// Keys
void sim_key_at(uint64_t when_ns, uint16_t word);  // a press at that virtual time
void sim_event_at(uint64_t when_ns, KeyEvent ev);
void sim_keys(uint64_t first_ns, uint64_t gap_ns, const uint16_t* words, int count);
int sim_keys_left();  // scripted events not yet delivered to the keyboard
