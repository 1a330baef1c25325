// Fuzz target: any byte stream as the calculator's reply to one capture.
//
// The bytes arrive on the sim's COM1 after the request; capture_screen's result code and
// picture are compared with a small decoder written here from the wire format alone, so the
// two are independent: any disagreement, crash or sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/capture.h"
#include "link/serial.h"
#include "link/ticks.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_serial.h"
#include "sim_link_fixture.h"

namespace {

constexpr int picture_bytes = 384;
constexpr int16_t receive_error = 14;

// What the buffer holds before the capture: a fixed pattern, so a short length shows whether
// the rest was kept.
uint8_t prior(int i) { return static_cast<uint8_t>(i * 7 + 3); }

struct Expected {
  int16_t code;
  uint8_t picture[picture_bytes];
};

// The wire format: 80 56 | 80 15 len_lo len_hi | len data bytes | sum_lo sum_hi. A reply that
// ends early times out (14); lengths above 384 are refused as a bad header (-3).
Expected decode(const uint8_t* d, size_t n) {
  Expected e{};
  size_t pos = 0;
  auto have = [&](size_t k) { return n - pos >= k; };
  if (!have(2)) return {receive_error, {}};
  if (d[0] != 0x80) return {-5, {}};
  if (d[1] == 0x5A) return {-6, {}};
  if (d[1] != 0x56) return {-3, {}};
  pos = 2;
  if (!have(4)) return {receive_error, {}};
  if (d[pos] != 0x80) return {-5, {}};
  if (d[pos + 1] != 0x15) return {-3, {}};
  const size_t len = d[pos + 2] | (d[pos + 3] << 8);
  pos += 4;
  if (len > picture_bytes) return {-3, {}};
  uint8_t wire[picture_bytes + 2];
  for (int i = 0; i < picture_bytes + 2; ++i) wire[i] = prior(i);
  if (len > 0) {
    if (!have(len + 2)) return {receive_error, {}};
    unsigned sum = 0;
    for (size_t i = 0; i < len; ++i) sum += d[pos + i];
    const unsigned sent = d[pos + len] | (d[pos + len + 1] << 8);
    if ((sum & 0xFFFF) != sent) return {-6, {}};
    std::memcpy(wire, d + pos, len + 2);
  }
  // Pixel row r, column byte c was sent in strip 7 - c at position r.
  for (int r = 0; r < 48; ++r)
    for (int c = 0; c < 8; ++c) e.picture[8 * r + c] = wire[48 * (7 - c) + r];
  e.code = 0;
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  link_boot();
  sim_serial_script(1);
  if (com_open(1) != 0 || rx_reset() != 0) std::abort();
  for (int i = 0; i < picture_bytes + 2; ++i) lcd_image.bytes[i] = prior(i);
  // The reply begins just after the two request bytes have gone out.
  sim_serial_bytes(1, pc_now_ns() + 3 * sim_ms, data, static_cast<int>(size));
  esc_watch_on();
  const StatusCode got = capture_screen();
  esc_watch_off();
  const Expected want = decode(data, size);
  if (got != want.code) std::abort();
  if (got == 0 && std::memcmp(lcd_image.bytes, want.picture, picture_bytes) != 0) std::abort();
  return 0;
}
