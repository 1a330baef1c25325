// The port and one capture: the PC booted with the host face, COM1 bound to the port, and the
// full-screen program's link code doing the exchange.
//
// Before a request the line must have been quiet for a whole wait of two 18.2 Hz ticks, as
// rx_reset promises, counted from the last byte received: a calculator still sending the rest
// of a reply cut off in the middle (by this run or an earlier one, a q or a signal), delivered
// in bursts with gaps of 16 ms by a USB adapter, is waited out, so the next exchange is good.
// After a good, whole reply the calculator has said all it had to say: the next request goes
// at once. com_open's drain only asks the UART for a pending interrupt; the timer runs at a tick
// of one character time while it waits. The exchange keeps the full-screen program's 36-tick
// time-outs. The UART's interrupt is chained through a counter of the bytes received, which
// the progress bar reads.
#include <unistd.h>

#include <cstring>

#include "calc/calc.h"
#include "grab.h"
#include "link/serial.h"
#include "link/ticks.h"
#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/serial/serial.h"
#include "platform/host/serial/serial_line.h"
#include "platform/pc.h"
#include "platform/timer_modes.h"

namespace {

constexpr int16_t com_port = 1;
constexpr uint8_t com1_vector = 0x0C;
// Ten bits at 9600 baud are 1243 clocks of the timer's 1 193 182 Hz.
constexpr uint16_t drain_tick_clocks = 1243;
constexpr char calc_prefix[] = "calc:";

struct GrabLink {
  std::string port;     // the binding's target: the device looked at when the line is down
  bool device = false;  // a host device (not the built-in calculator)
  bool open = false;
  pc_handler com_isr = nullptr;  // the handler com_open put on the vector
  volatile int bytes = 0;        // received since the request
  int bytes_shown = -1;
  grab_progress_fn progress = nullptr;
  bool abandon = false;      // grab_stop: end the capture in progress
  bool whole_reply = false;  // the last exchange ended with a good, whole reply
};

GrabLink grab_link;

void counting_isr() {
  grab_link.bytes = grab_link.bytes + 1;
  grab_link.com_isr();
}

// Called before the CPU sleeps: the bytes that came since the last look.
void show_progress() {
  if (grab_link.progress && grab_link.bytes != grab_link.bytes_shown) {
    grab_link.bytes_shown = grab_link.bytes;
    grab_link.progress(grab_link.bytes_shown > grab_reply_bytes ? grab_reply_bytes : grab_link.bytes_shown);
  }
}

void timer_fast_ticks(uint16_t clocks) {
  pc_disable();
  pc_outp(pit_control, pit_mode2_lohi);
  pc_outp(pit_data0, static_cast<uint8_t>(clocks));
  pc_outp(pit_data0, static_cast<uint8_t>(clocks >> 8));
  pc_enable();
}

}  // namespace

int grab_link_boot(const char* port, std::string* why) {
  grab_link = {};
  host_boot();
  // The binding as the full-screen program's --com1 reads it: a target, then cable jumpers.
  SerialBinding binding;
  std::string reason;
  if (serial_binding_parse(port, &binding, &reason) != 0) {
    *why = std::string(port) + ": " + reason;
    return -1;
  }
  const char* target = binding.target;
  const bool calc_picture = std::strncmp(target, calc_prefix, sizeof calc_prefix - 1) == 0;
  const bool calc = calc_picture || std::strcmp(target, "calc") == 0;
  if (calc_picture) {
    uint8_t picture[calc_picture_bytes];
    std::string picture_why;
    if (calc_load_picture(target + sizeof calc_prefix - 1, picture, &picture_why) != 0) {
      *why = std::string(target + sizeof calc_prefix - 1) + ": " + picture_why;
      return -1;
    }
  } else if (!calc) {
    std::string unfit;
    if (serial_target_check(target, &unfit) != 0) {
      *why = std::string(target) + ": " + unfit;
      return -1;
    }
  }
  grab_link.port = target;
  grab_link.device = !calc;
  // A device is bound straight to its line: the lock is seen when the line is opened (and told
  // by grab_link_down_words), which spares a read of the kernel's lock table. Bound quietly:
  // rz31grab says what is wrong with the line in its own words, so the host's notices
  // ("dorvas: COM1 ...") never reach its standard error or the mirror's screen.
  if (grab_link.device)
    host_serial_attach_device(com_port, target, binding.jumpers, false);
  else
    host_serial_bind(com_port, port, false);
  // No break hooks: Ctrl-C ends rz31grab through DOS's INT 23h, after the restore steps.
  esc_watch_off();
  tick_hook_install();
  timer_rate_mode();
  host_on_idle(show_progress);
  return 0;
}

int grab_link_open() {
  if (grab_link.open) return 0;
  timer_fast_ticks(drain_tick_clocks);
  const int16_t r = com_open(com_port);
  timer_rate_mode();
  if (r != 0) return -1;
  // A line over the network is looked up and connected outside the PC: wait for it here.
  while (host_serial_settling(com_port) && !grab_link.abandon) pc_idle();
  grab_link.com_isr = dos_get_vector(com1_vector);
  dos_set_vector(com1_vector, counting_isr);
  grab_link.open = true;
  return 0;
}

void grab_link_close() {
  if (!grab_link.open) return;
  dos_set_vector(com1_vector, grab_link.com_isr);
  com_close();
  grab_link.open = false;
  grab_link.whole_reply = false;
}

bool grab_link_cable_ok() { return grab_link.open && com_cable_ok() == 0; }

const char* grab_link_down_words() {
  if (!grab_link.device) return grab_words_no_cable;
  if (const char* words = host_serial_trouble(com_port)) return words[0] ? words : grab_words_no_cable;
  // A device that is no longer there is an adapter unplugged (or a calculator program gone).
  if (access(grab_link.port.c_str(), F_OK) != 0) return grab_words_unplugged;
  // Our own lock (the line is open, its data set ready off) is no other program's.
  if (serial_device_locked(grab_link.port.c_str(), getpid())) return grab_words_locked;
  return grab_words_no_cable;
}

void grab_link_abandon() {
  grab_link.abandon = true;
  abort_flag = 1;
}

StatusCode grab_link_capture(LcdImage* out) {
  if (!grab_link.whole_reply) rx_reset();
  grab_link.whole_reply = false;
  grab_link.bytes = 0;
  grab_link.bytes_shown = -1;
  abort_flag = grab_link.abandon ? 1 : 0;
  // The whole reply, read once the wire's time for it is over.
  host_serial_await(com_port, grab_reply_bytes);
  const StatusCode r = capture_screen();
  host_serial_await(com_port, 0);
  grab_link.whole_reply = r == 0;
  abort_flag = 0;
  show_progress();
  if (r == 0) std::memcpy(out->bytes, lcd_image.bytes, lcd_image_bytes);
  return r;
}

void grab_link_on_progress(grab_progress_fn fn) { grab_link.progress = fn; }

int grab_link_reply_bytes() { return grab_link.bytes; }
