// One job per print on LPT1: the one-second gap, the destination's status, refused jobs.
#include "platform/host/print_jobs.h"

#include <csignal>
#include <vector>

#include "platform/bios_printer.h"
#include "platform/host/host.h"
#include "platform/pc.h"

namespace {

constexpr size_t chunk_bytes = 4096;  // bytes gathered before they go to the destination

struct PrintJobs {
  PrintDest dest{};
  std::string label;
  print_notice_fn notice = nullptr;
  int gap_timer = -1;       // ends the print after print_gap_ns without a byte
  int retry_timer = -1;     // asks a busy destination for the job again
  bool printing = false;    // a print is open
  bool opening = false;     // its job is not open yet: the destination is busy
  uint8_t latch = 0;        // the print's first byte, while opening
  uint64_t asked_ns = 0;    // when the BIOS last read the status during the print
  bool failed = false;      // the destination refused it: the rest of it is an I/O error
  std::vector<uint8_t> chunk;
  std::string last_reason;  // noticed already; cleared when the destination is ready again
};

PrintJobs print_jobs;
// Set from a signal handler (a crash, a stop past its deadline): the open print is dropped
// unsent, since nothing that may allocate or wait on the network can run there.
volatile sig_atomic_t dropping = 0;
PcResetHook reset_hook{[] { print_jobs = {}; }};

void say(const std::string& why) {
  if (why == print_jobs.last_reason) return;
  print_jobs.last_reason = why;
  if (print_jobs.notice) print_jobs.notice((print_jobs.label + ": " + why).c_str());
}

bool flush() {
  if (print_jobs.chunk.empty()) return true;
  std::string why;
  const int r = print_jobs.dest.write(print_jobs.dest.ctx, print_jobs.chunk.data(), print_jobs.chunk.size(), &why);
  print_jobs.chunk.clear();
  if (r == 0) return true;
  say(why);
  return false;
}

// Asks for the print's job; while the destination is busy, again a little later.
void open_job() {
  std::string why;
  const int r = print_jobs.dest.begin(print_jobs.dest.ctx, &why);
  if (r == print_busy) {
    say(why);
    pc_timer_arm(print_jobs.retry_timer, pc_now_ns() + print_busy_retry_ns);
    return;
  }
  print_jobs.opening = false;
  if (r != 0) {
    print_jobs.failed = true;
    say(why);
    return;
  }
  print_jobs.chunk.push_back(print_jobs.latch);
}

// The gap is over, unless the print still waits for its job and the program still waits
// with it.
void gap_over() {
  if (print_jobs.opening && pc_now_ns() < print_jobs.asked_ns + print_gap_ns) {
    pc_timer_arm(print_jobs.gap_timer, print_jobs.asked_ns + print_gap_ns);
    return;
  }
  print_jobs_end();
}

uint8_t jobs_status(void*) {
  if (print_jobs.printing) print_jobs.asked_ns = pc_now_ns();
  if (print_jobs.opening) return lpt_selected;  // busy
  if (print_jobs.printing)
    return print_jobs.failed ? static_cast<uint8_t>(lpt_not_busy | lpt_selected | lpt_io_error)
                             : static_cast<uint8_t>(lpt_not_busy | lpt_selected);
  std::string why;
  if (print_jobs.dest.check(print_jobs.dest.ctx, &why) == 0) {
    print_jobs.last_reason.clear();
    return lpt_not_busy | lpt_selected;
  }
  say(why);
  return lpt_not_busy | lpt_io_error;
}

bool jobs_strobe(void*, uint8_t byte) {
  pc_timer_arm(print_jobs.gap_timer, pc_now_ns() + print_gap_ns);
  if (!print_jobs.printing) {
    print_jobs.printing = true;
    print_jobs.failed = false;
    print_jobs.opening = true;
    print_jobs.latch = byte;
    print_jobs.asked_ns = pc_now_ns();
    open_job();
    return !print_jobs.failed;
  }
  if (print_jobs.failed) return false;
  print_jobs.chunk.push_back(byte);
  if (print_jobs.chunk.size() >= chunk_bytes && !flush()) {
    print_jobs.failed = true;
    return false;
  }
  return true;
}

}  // namespace

void print_jobs_end() {
  if (!print_jobs.printing || dropping) return;
  pc_timer_disarm(print_jobs.gap_timer);
  pc_timer_disarm(print_jobs.retry_timer);
  if (!print_jobs.opening && !print_jobs.failed && flush()) {
    std::string why;
    if (print_jobs.dest.finish(print_jobs.dest.ctx, &why) != 0) say(why);
  } else {
    print_jobs.chunk.clear();
    print_jobs.dest.abandon(print_jobs.dest.ctx);
  }
  print_jobs.printing = false;
  print_jobs.opening = false;
  print_jobs.failed = false;
}

void print_jobs_bind(const PrintDest& dest, const char* label, print_notice_fn notice) {
  print_jobs_end();
  print_jobs.dest = dest;
  print_jobs.label = label;
  print_jobs.notice = notice;
  print_jobs.last_reason.clear();
  if (print_jobs.gap_timer < 0) {
    print_jobs.gap_timer = pc_timer_new([](void*) { gap_over(); }, nullptr);
    print_jobs.retry_timer = pc_timer_new([](void*) { open_job(); }, nullptr);
  }
  pc_at_stop(print_jobs_end);
  host_on_signal(nullptr, [] { dropping = 1; });
  lpt_bind({.status = jobs_status, .strobe = jobs_strobe, .byte_ns = lpt_handshake_ns});
}
