// The terminal's cursor style from the BIOS cursor lines.
#include "platform/host/term_cursor.h"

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
