// The 14- and 16-line character sets, scaled from the 8-line one.
//
// A letter or symbol takes every scan line twice (16 lines), or twice except its first and last
// (14 lines). The frame pieces keep their lines one scan line thick: the part above the two
// horizontal lines grows, the lines themselves sit on scan lines 6 and 8 (14-line set) or 7 and
// 9 (16-line set), and the part below fills the rest, so the frames join across rows and the
// full block stays solid.
#include "ui/display.h"

extern const uint8_t charset_8x8[256 * 8];

namespace {

struct ScaledSets {
  bool made;
  uint8_t lines14[256 * 14];
  uint8_t lines16[256 * 16];
};

ScaledSets sets;

bool is_frame_piece(int code) { return code >= 0xD8 && code <= 0xDD; }

// The 8-line source row for scan line `line` of a cell `height` lines high.
int source_row(int code, int line, int height) {
  if (is_frame_piece(code)) {
    const int first_rule = height == 16 ? 7 : 6;  // where source row 3 lands
    if (line < first_rule) return line * 3 / first_rule;
    if (line < first_rule + 3) return 3 + (line - first_rule);
    return 6 + (line - first_rule - 3) * 2 / (height - first_rule - 3);
  }
  if (height == 16) return line / 2;
  return line == 0 ? 0 : line == 13 ? 7 : (line + 1) / 2;
}

void scale(uint8_t* out, int height) {
  for (int code = 0; code < 256; ++code)
    for (int line = 0; line < height; ++line)
      out[code * height + line] = charset_8x8[code * 8 + source_row(code, line, height)];
}

}  // namespace

const uint8_t* charset_glyphs(int height) {
  if (!sets.made) {
    scale(sets.lines14, 14);
    scale(sets.lines16, 16);
    sets.made = true;
  }
  switch (height) {
    case 8: return charset_8x8;
    case 14: return sets.lines14;
    case 16: return sets.lines16;
    default: return nullptr;
  }
}
