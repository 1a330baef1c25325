// The terminal's cursor style from the BIOS cursor lines.
#include "platform/host/terminal/term_cursor.h"

#include <cstdio>

CursorStyle term_cursor_style(uint8_t start, uint8_t end, uint8_t cell_height) {
  const int height = cell_height ? cell_height : 8;
  const int first = start & 0x1F;
  const int last = end & 0x1F;
  if (last < first) return CursorStyle::block;  // the lines wrap round the cell
  return first * 2 > height ? CursorStyle::underline : CursorStyle::block;
}

const char* term_cursor_sequence(CursorStyle style, bool linux_console) {
  switch (style) {
    case CursorStyle::underline: return linux_console ? "\x1b[?2c" : "\x1b[3 q";
    case CursorStyle::block: return linux_console ? "\x1b[?6c" : "\x1b[1 q";
    case CursorStyle::terminal_default: break;
  }
  return linux_console ? "\x1b[?0c" : "\x1b[0 q";
}

void term_cursor_colour_sequence(uint8_t fg, char* out, size_t size) {
  // The VGA's sixteen text colours, in its own order (blue = 1, brown = 6).
  constexpr uint32_t vga_rgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  std::snprintf(out, size, "\x1b]12;#%06X\x07", static_cast<unsigned>(vga_rgb[fg & 0x0F]));
}
