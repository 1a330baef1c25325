// One job per print on LPT1: the one-second gap, the destination's status.
#include "platform/host/printer/print_jobs.h"

#include <utility>

#include "platform/bios_printer.h"
#include "platform/pc.h"

namespace {

struct PrintJobs {
  PrintDest dest{};
  int gap_timer = -1;     // ends the print after print_gap_ns without a byte
  bool printing = false;  // a print is open
  std::vector<uint8_t> print;
};

PrintJobs print_jobs;
PcResetHook reset_hook{[] { print_jobs = {}; }};

uint8_t jobs_status(void*) {
  if (print_jobs.printing || print_jobs.dest.ready(print_jobs.dest.ctx)) return lpt_not_busy | lpt_selected;
  return lpt_not_busy | lpt_io_error;
}

bool jobs_strobe(void*, uint8_t byte) {
  pc_timer_arm(print_jobs.gap_timer, pc_now_ns() + print_gap_ns);
  print_jobs.printing = true;
  print_jobs.print.push_back(byte);
  return true;
}

}  // namespace

// A stop step, never run in a signal handler: it allocates and its destination may write a
// file or join a thread. A crash drops the open print.
void print_jobs_end() {
  if (!print_jobs.printing) return;
  pc_timer_disarm(print_jobs.gap_timer);
  print_jobs.printing = false;
  print_jobs.dest.take(print_jobs.dest.ctx, std::exchange(print_jobs.print, {}));
}

void print_jobs_bind(const PrintDest& dest) {
  print_jobs_end();
  print_jobs.dest = dest;
  if (print_jobs.gap_timer < 0) print_jobs.gap_timer = pc_timer_new([](void*) { print_jobs_end(); }, nullptr);
  pc_at_stop(print_jobs_end);
  lpt_bind({.status = jobs_status, .strobe = jobs_strobe, .byte_ns = lpt_handshake_ns});
}
