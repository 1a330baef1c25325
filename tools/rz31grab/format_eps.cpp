// EPS: the full-screen program's own file (encode/eps.h), titled with style.name and dated
// with the local time.
#include <ctime>

#include "encode/eps.h"
#include "grab.h"

int grab_encode_eps(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const EpsStamp stamp{.year = static_cast<uint16_t>(local.tm_year + 1900),
                       .month = static_cast<uint8_t>(local.tm_mon + 1),
                       .day = static_cast<uint8_t>(local.tm_mday),
                       .hour = static_cast<uint8_t>(local.tm_hour),
                       .minute = static_cast<uint8_t>(local.tm_min)};
  const EpsBytes file = eps_bytes(lcd.bytes, style.name ? style.name : "", stamp);
  out->insert(out->end(), file.begin(), file.end());
  return 0;
}
