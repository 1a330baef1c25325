// TIFF and EPS: the full-screen program's own encoders, which write to an open DOS handle.
// Here the handle is DOS's standard output, whose console sink collects the bytes for the
// while, so a file gets exactly the bytes the program's Store writes (the EPS title and date
// apart) and nothing touches a drive.
#include <ctime>

#include "grab.h"
#include "output/picture_encode.h"
#include "platform/dos.h"

namespace {

struct Collect {
  GrabBytes* out = nullptr;
};

Collect collect;

void collect_sink(const char* text, size_t len) {
  collect.out->insert(collect.out->end(), text, text + len);
}

// Runs encode with handle 1 collecting into out; 0 when the total is the file's size.
template <typename Encode>
int through_standard_output(GrabBytes* out, int32_t file_bytes, Encode encode) {
  const size_t start = out->size();
  collect.out = out;
  dos_set_console_sink(collect_sink);
  const int32_t total = encode(dos_stdout);
  dos_set_console_sink(nullptr);
  collect.out = nullptr;
  if (total == file_bytes && out->size() - start == static_cast<size_t>(file_bytes)) return 0;
  out->resize(start);
  return -1;
}

}  // namespace

int grab_encode_tif(const LcdImage& lcd, const GrabStyle&, GrabBytes* out) {
  frame_picture(&lcd);
  return through_standard_output(out, tiff_file_bytes,
                                 [](uint16_t handle) { return tiff_encode(handle, &framed_image); });
}

int grab_encode_eps(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const EpsStamp stamp{.year = static_cast<uint16_t>(local.tm_year + 1900),
                       .month = static_cast<uint8_t>(local.tm_mon + 1),
                       .day = static_cast<uint8_t>(local.tm_mday),
                       .hour = static_cast<uint8_t>(local.tm_hour),
                       .minute = static_cast<uint8_t>(local.tm_min)};
  return through_standard_output(out, eps_file_bytes, [&](uint16_t handle) {
    return eps_encode(handle, &lcd, style.name ? style.name : "", stamp);
  });
}
