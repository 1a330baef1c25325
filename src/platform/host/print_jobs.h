// LPT1 as a printer that takes jobs: the bytes of one print become one job on a destination
// (a CUPS queue, raw or rendered, or an IPP printer).
//
// Principles of operation
// - A print starts with its first byte and ends when the printer has had no byte for one
//   second of machine time, or when the machine stops (an orderly way out sends it; a crash,
//   or a stop past its deadline, drops it rather than touch the network in a handler). Each
//   print is one job: none is split, and two prints never share one. The gap is machine time,
//   so in the sim it costs nothing and is exact.
// - Between prints the status is the destination's, asked afresh each time the BIOS reads
//   it: a destination that can print reads as selected; one that cannot (missing, stopped,
//   refusing jobs, out of reach) reads as not selected with an I/O error, so the program's
//   printer box appears, and its reason goes out as a host notice (once for each new reason).
// - During a print the printer is selected and never busy, except while the destination says
//   it is busy with another job: then the print's first byte waits in the port's latch, the
//   job is asked for again every quarter second, and the BIOS's wait and the program's retry
//   carry on until it opens (or the program gives up: a second without the BIOS asking).
// - Bytes reach the destination in chunks; once it refused the job or a chunk, every further
//   byte of that print is an I/O error, until the print ends, and the reason is noticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint64_t print_gap_ns = 1000000000;  // no byte for this long: the print is over
constexpr uint64_t print_busy_retry_ns = 250000000;  // a busy destination is asked again
constexpr int print_busy = 1;                        // begin's answer: busy with another job

// A destination's four steps; each failure gives its reason in *why, as the server said it.
struct PrintDest {
  int (*check)(void* ctx, std::string* why) = nullptr;  // 0 when it can take a job now
  // A job opens for a new print: 0, -1 refused, or print_busy (ask again later).
  int (*begin)(void* ctx, std::string* why) = nullptr;
  int (*write)(void* ctx, const uint8_t* data, size_t size, std::string* why) = nullptr;  // 0, or -1
  int (*finish)(void* ctx, std::string* why) = nullptr;  // the print is complete and goes out: 0, or -1
  void (*abandon)(void* ctx) = nullptr;                  // the print failed: the open job is dropped
  void* ctx = nullptr;
};

using print_notice_fn = void (*)(const char* text);

// LPT1 takes jobs for dest from now on (after the machine's reset). label starts each notice
// ("LPT1 cups:lab"); notice shows it (host_notice on the host).
void print_jobs_bind(const PrintDest& dest, const char* label, print_notice_fn notice);
// Ends the open print now, as the one-second gap would (a rebinding, the machine's stop).
void print_jobs_end();
