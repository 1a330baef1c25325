// The sim's virtual clock and process end.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "platform/pc.h"
#include "platform/sim/sim.h"

namespace {

struct SimRun {
  uint64_t virtual_ns;
  bool running;
  int exit_code;
  int deadline_timer;
  std::jmp_buf back;
};

SimRun run;

uint64_t sim_clock() { return run.virtual_ns; }
void sim_wait(uint64_t face_ns) {
  if (face_ns > run.virtual_ns) run.virtual_ns = face_ns;
}

[[noreturn]] void sim_exit(int code) {
  if (!run.running) {
    std::fprintf(stderr, "sim: process end (%d) outside sim_run\n", code);
    std::abort();
  }
  run.exit_code = code;
  std::longjmp(run.back, 1);
}

void starved() {
  if (sim_keys_left() > 0) return;
  std::fprintf(stderr, "sim: the program waits for a key and the key script is used up\n");
  if (!run.running) std::abort();
  pc_exit(sim_starved);
}

}  // namespace

void sim_keys_reset();
void sim_printer_reset();
void sim_drives_reset();

void sim_boot() {
  run.virtual_ns = 0;
  run.running = false;
  pc_set_face({.now_ns = sim_clock, .wait_until = sim_wait});
  pc_set_exit(sim_exit);
  pc_reset();
  sim_keys_reset();
  sim_printer_reset();
  sim_drives_reset();
  run.deadline_timer = pc_timer_new([](void*) {}, nullptr);
  kbd_dev_on_starved(starved);
}

uint64_t sim_now_ns() { return pc_now_ns(); }

void sim_run_until(uint64_t when_ns) {
  // A timer at the deadline, so the last sleep ends there and not at the next event.
  pc_timer_arm(run.deadline_timer, when_ns);
  const bool saved = pc_if_set();
  pc_enable();
  while (pc_now_ns() < when_ns) pc_idle();
  pc_timer_disarm(run.deadline_timer);
  if (!saved) pc_disable();
}

int sim_run(sim_entry_fn entry, int argc, const char* const* argv) {
  run.running = true;
  run.exit_code = 0;
  if (setjmp(run.back) == 0) {
    // The entry never returns in the program; a return is taken as its exit code.
    run.exit_code = entry(argc, const_cast<char**>(argv));
    pc_run_stop_steps();
  }
  run.running = false;
  return run.exit_code;
}
