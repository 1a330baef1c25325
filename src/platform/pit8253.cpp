// The 8253 timer, channel 0.
#include "platform/pit8253.h"

#include "platform/pc.h"

namespace {

// Derives channel 0 from machine time instead of counting clocks. restart, run at boot and after
// each complete count written to port 40h, fixes start_ns; on_period raises IRQ 0 and arms the
// next period end, and live_count works out the count that port reads return.
struct Pit {
  uint8_t mode;
  uint8_t access;      // 3: low then high byte
  uint32_t reload;     // 1-65536
  uint16_t write_low;  // the low byte written, waiting for the high byte
  bool write_high_next;
  bool read_high_next;
  bool latched;
  uint16_t latch;
  uint64_t start_ns;  // machine time the current period train began
  uint64_t periods;   // IRQs raised since start_ns
  int timer = -1;     // the machine timer of the next IRQ 0, -1 none
};

Pit pit;
PcResetHook reset_hook{[] { pit = {}; }};

uint64_t clocks_since_start() {
  // 128 bits, because nanoseconds times pit_hz would overflow 64 bits after about 4.3 hours.
  const unsigned __int128 ns = pc_now_ns() - pit.start_ns;
  return static_cast<uint64_t>(ns * pit_hz / 1000000000u);
}

// Each end is computed from start_ns, so rounding never adds up over periods. Rounding up ensures
// that the period's clocks have passed when the timer fires: 65536 clocks give 54,925,402 ns.
uint64_t period_end_ns(uint64_t k) {
  const unsigned __int128 clocks = static_cast<unsigned __int128>(k) * pit.reload;
  return pit.start_ns + static_cast<uint64_t>((clocks * 1000000000u + pit_hz - 1) / pit_hz);
}

uint16_t live_count() {
  const uint64_t phase = clocks_since_start() % pit.reload;
  if (pit.mode == 3) {  // falls by two, twice a period
    // With a reload of 65536 the half is 32768, so phases 100 and 32868 both read 65336. The floor
    // of 1 avoids a modulo by zero when the reload is 1.
    const uint64_t half = pit.reload / 2 ? pit.reload / 2 : 1;
    return static_cast<uint16_t>(pit.reload - 2 * (phase % half));
  }
  return static_cast<uint16_t>(pit.reload - phase);  // 65536 reads as 0
}

void on_period(void*) {
  ++pit.periods;
  pc_irq_pulse(0);
  pc_timer_arm(pit.timer, period_end_ns(pit.periods + 1));
}

void restart() {
  pit.start_ns = pc_now_ns();
  pit.periods = 0;
  pc_timer_arm(pit.timer, period_end_ns(1));
  pc_timer_made_up(pit.timer, pit_period_ns());
}

uint8_t pit_in(void*, uint16_t port) {
  if (port != 0x40) return 0xFF;
  const uint16_t value = pit.latched ? pit.latch : live_count();
  if (!pit.read_high_next) {
    pit.read_high_next = true;
    return static_cast<uint8_t>(value);
  }
  pit.read_high_next = false;
  // The latch is released only after its high byte, so both halves come from one count.
  pit.latched = false;
  return static_cast<uint8_t>(value >> 8);
}

void pit_out(void*, uint16_t port, uint8_t value) {
  if (port == 0x43) {
    if ((value >> 6) != 0) return;  // channels 1 and 2 are not modelled
    if (((value >> 4) & 3) == 0) {  // latch command
      // A second latch command before the first is read out changes nothing.
      if (!pit.latched) {
        pit.latch = live_count();
        pit.latched = true;
        pit.read_high_next = false;
      }
      return;
    }
    pit.access = (value >> 4) & 3;
    pit.mode = (value >> 1) & 7;
    // Modes 6 and 7 are aliases of 2 and 3.
    if (pit.mode > 5) pit.mode = static_cast<uint8_t>(pit.mode - 4);
    pit.write_high_next = false;
    pit.read_high_next = false;
    pit.latched = false;
    return;
  }
  if (port != 0x40) return;
  if (pit.access == 3 && !pit.write_high_next) {
    pit.write_low = value;
    pit.write_high_next = true;
    return;
  }
  // With access 3, 34h then 12h gives 1234h, or 4660 clocks.
  uint32_t count = pit.access == 1   ? value
                   : pit.access == 2 ? static_cast<uint32_t>(value) << 8
                                     : static_cast<uint32_t>(pit.write_low | (value << 8));
  pit.write_high_next = false;
  // Also keeps the reload nonzero for the modulo in live_count.
  pit.reload = count ? count : 65536;
  restart();
}

}  // namespace

void pit_boot() {
  pit = {};
  pit.mode = 3;
  pit.access = 3;
  pit.reload = 65536;
  // The timer must exist before restart arms it.
  pit.timer = pc_timer_new(on_period, nullptr);
  pc_port_map(0x40, 4, pit_in, pit_out, nullptr);
  restart();
}

uint8_t pit_mode() { return pit.mode; }
uint32_t pit_reload() { return pit.reload; }
uint64_t pit_period_ns() { return period_end_ns(1) - pit.start_ns; }
