// The sim printer: a recording line with a scripted status.
#include "platform/sim/sim_printer.h"

#include <vector>

#include "platform/bios_printer.h"
#include "platform/pc.h"

namespace {

constexpr int script_slots = 32;

struct Step {
  uint32_t at_byte = 0;
  SimPrinterFault fault = SimPrinterFault::busy;
  uint64_t duration_ns = 0;  // 0: for good
  bool started = false;
  uint64_t start_ns = 0;
};

struct SimPrinter {
  std::vector<uint8_t> taken;
  uint32_t taken_total;  // bytes taken since boot; the script counts these
  Step steps[script_slots];
  int step_count;
  int next_step;  // the first step not yet over
  int wake_timer;
  uint64_t byte_ns;
  bool just_took;  // the status read that ends a strobe shows the byte taken, whatever follows
};

SimPrinter sim_printer;

// The step in force now, or null; starts steps that fall due and retires those that are over.
const Step* current_step() {
  while (sim_printer.next_step < sim_printer.step_count) {
    Step& s = sim_printer.steps[sim_printer.next_step];
    if (sim_printer.taken_total < s.at_byte) return nullptr;
    const uint64_t now = pc_now_ns();
    if (!s.started) {
      s.started = true;
      s.start_ns = now;
      // When the printer becomes writable again the machine wakes, as from a real port.
      if (s.duration_ns) pc_timer_arm(sim_printer.wake_timer, now + s.duration_ns);
    }
    if (s.duration_ns == 0 || now < s.start_ns + s.duration_ns) return &s;
    ++sim_printer.next_step;
  }
  return nullptr;
}

uint8_t sim_status(void*) {
  if (sim_printer.just_took) {
    sim_printer.just_took = false;
    return lpt_not_busy | lpt_selected;
  }
  const Step* s = current_step();
  if (!s) return lpt_not_busy | lpt_selected;
  switch (s->fault) {
    case SimPrinterFault::busy: return lpt_selected;
    case SimPrinterFault::time_out: return 0;
    case SimPrinterFault::paper_out: return lpt_not_busy | lpt_selected | lpt_paper_out;
    case SimPrinterFault::io_error: return lpt_not_busy | lpt_selected | lpt_io_error;
    case SimPrinterFault::not_selected: return lpt_not_busy;
  }
  return 0;
}

bool sim_strobe(void*, uint8_t byte) {
  const Step* s = current_step();
  if (s) return s->fault != SimPrinterFault::io_error;
  sim_printer.taken.push_back(byte);
  ++sim_printer.taken_total;
  sim_printer.just_took = true;
  return true;
}

void attach() { lpt_bind({.status = sim_status, .strobe = sim_strobe, .byte_ns = sim_printer.byte_ns}); }

}  // namespace

// Called by sim_boot after the machine's reset.
void sim_printer_reset() {
  sim_printer = {};
  sim_printer.byte_ns = lpt_handshake_ns;
  sim_printer.wake_timer = pc_timer_new([](void*) {}, nullptr);
  attach();
}

void sim_printer_fault(uint32_t at_byte, SimPrinterFault fault, uint64_t duration_ns) {
  if (sim_printer.step_count == script_slots) pc_table_full("sim printer script", script_slots);
  sim_printer.steps[sim_printer.step_count++] = {
      .at_byte = at_byte, .fault = fault, .duration_ns = duration_ns};
}

void sim_printer_byte_ns(uint64_t ns) {
  sim_printer.byte_ns = ns;
  attach();
}

void sim_printer_detach() { lpt_unbind(); }

const uint8_t* sim_printer_bytes() { return sim_printer.taken.data(); }
size_t sim_printer_count() { return sim_printer.taken.size(); }
void sim_printer_clear() { sim_printer.taken.clear(); }
