// INT 17h, functions 00h and 02h, for LPT1.
#include "platform/bios_printer.h"

#include "platform/pc.h"

namespace {

// What an empty port shows: not selected, the error line active, never busy.
constexpr uint8_t no_printer_status = lpt_not_busy | lpt_io_error;

struct PrinterPort {
  LptLine line;
  bool bound;
  int wait_timer;   // bounds the idle of a busy wait
  bool timer_made;  // wait_timer is allocated (after the machine's reset, at the first wait)
};

PrinterPort port;
PcResetHook reset_hook{[] { port = {}; }};

uint8_t line_status() { return port.line.status(port.line.ctx); }

// The BIOS's wait for a busy printer: idle (interrupts on) until it takes bytes again or the
// time is up. True when the printer is ready for the strobe.
bool wait_not_busy() {
  if (line_status() & lpt_not_busy) return true;
  if (!port.timer_made) {
    port.wait_timer = pc_timer_new([](void*) {}, nullptr);
    port.timer_made = true;
  }
  const uint64_t deadline = pc_now_ns() + lpt_busy_wait_ns;
  pc_timer_arm(port.wait_timer, deadline);
  bool ready = false;
  for (;;) {
    pc_idle();
    if (!port.bound) break;  // a binding may go away while the machine idles
    if (line_status() & lpt_not_busy) {
      ready = true;
      break;
    }
    if (pc_now_ns() >= deadline) break;
  }
  pc_timer_disarm(port.wait_timer);
  return ready;
}

// Entry and exit of the service: the BIOS runs with interrupts on and IRET restores the flag.
struct ServiceFrame {
  bool saved_if;
  ServiceFrame() : saved_if(pc_if_set()) {
    pc_enable();
    pc_pump();
  }
  ~ServiceFrame() {
    if (!saved_if) pc_disable();
  }
};

}  // namespace

void lpt_bind(const LptLine& line) {
  port.line = line;
  port.bound = true;
}

void lpt_unbind() {
  port.line = {};
  port.bound = false;
}

uint8_t bios_printer_write(uint16_t printer, uint8_t byte) {
  ServiceFrame frame;
  if (printer != 0 || !port.bound) return no_printer_status;
  if (!wait_not_busy()) {
    if (!port.bound) return no_printer_status;
    return static_cast<uint8_t>((line_status() & ~lpt_not_busy) | lpt_time_out);
  }
  const bool taken = port.line.strobe(port.line.ctx, byte);
  const uint8_t status = line_status();
  pc_charge_ns(port.line.byte_ns);  // the strobe pulse and the printer's acknowledge
  return taken ? status : static_cast<uint8_t>(status | lpt_io_error);
}

uint8_t bios_printer_status(uint16_t printer) {
  ServiceFrame frame;
  if (printer != 0 || !port.bound) return no_printer_status;
  return line_status();
}
