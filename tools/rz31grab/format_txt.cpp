// Text: Unicode half blocks, two pixel rows a line, a dark pixel drawn, a light one blank.
#include "grab.h"

namespace {

// Indexed by (top dark) * 2 + (bottom dark), in UTF-8.
constexpr const char* half_blocks[4] = {" ", "\u2584", "\u2580", "\u2588"};

}  // namespace

int grab_encode_txt(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out) {
  const GrabPicture p = grab_picture(lcd, style.frame);
  for (int y = 0; y < p.height; y += 2) {
    for (int x = 0; x < p.width; ++x) {
      const char* cell = half_blocks[grab_dark(p, x, y) * 2 + grab_dark(p, x, y + 1)];
      for (const char* c = cell; *c; ++c) out->push_back(static_cast<uint8_t>(*c));
    }
    out->push_back('\n');
  }
  return 0;
}
