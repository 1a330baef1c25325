// LPT1 as a printer that takes jobs: the bytes of one print become one job on a destination
// (a CUPS queue, raw or rendered, or an IPP printer).
//
// Principles of operation
// - A print starts with its first byte and ends when the printer has had no byte for one
//   second of machine time, or when the machine stops (an orderly way out hands it over; a
//   crash, or a stop past its deadline, drops it rather than touch the disk in a handler).
//   Each print is one job: none is split, and two prints never share one. The gap is machine
//   time, so in the sim it costs nothing and is exact.
// - The print is gathered whole and handed to the destination at its end, which keeps it and
//   sends it on its own time: nothing here waits on a server.
// - Between prints the status is the destination's last known state: one that can print
//   reads as selected; one that cannot (missing, stopped, refusing jobs, out of reach) reads
//   as not selected with an I/O error, so the program's printer box appears. During a print
//   the printer is selected and never busy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint64_t print_gap_ns = 1000000000;  // no byte for this long: the print is over

struct PrintDest {
  bool (*ready)(void* ctx) = nullptr;  // the destination's last known state: it can print
  // A whole print, at its end: the destination keeps it from now on.
  void (*take)(void* ctx, std::vector<uint8_t>&& print) = nullptr;
  void* ctx = nullptr;
};

// LPT1 takes jobs for dest from now on (after the machine's reset).
void print_jobs_bind(const PrintDest& dest);
// Ends the open print now, as the one-second gap would (a rebinding, the machine's stop).
void print_jobs_end();
