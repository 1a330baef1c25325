// Positioned and cursor text output into a window's buffer.
#include "ui/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/pc.h"
#include "ui/kbd.h"
#include "ui/stack.h"

namespace {

// Turns characters and strings into cells of a window's buffer and passes the changes of a shown
// window on to the screen. win_printf formats into one static buffer and hands it to win_cputs,
// which calls win_putc for each byte; win_putc writes one cell and advances the text cursor. A
// hidden window collects its text in the buffer until it is shown.
struct TextState {
  char format_buffer[format_buffer_bytes];
};

TextState text;
PcResetHook reset_hook{[] { text = {}; }};

}  // namespace

void win_puts(Window* w, int16_t column, int16_t row, int16_t fg, int16_t bg, const char* text) {
  const size_t length = std::strlen(text);
  // Centring a text of 5 in a width of 20 gives column (20 - 5) / 2 = 7; a height of 10 gives row
  // 4.
  if (column == -1) column = static_cast<int16_t>(static_cast<uint16_t>(w->width - length) / 2);
  if (row == -1) row = static_cast<int16_t>((w->height - 1) / 2);
  const uint8_t attr = make_attr(fg, bg);
  uint16_t* p = w->buffer + row * w->width;
  // A text longer than the row is cut at the row's end: nothing lands in the next row.
  for (size_t i = 0; i < length && column + i < w->width; ++i)
    p[column + i] = make_cell(static_cast<uint8_t>(text[i]), attr);
  if (w->level) win_draw_row(w, row);
}

void win_putca(Window* w, int16_t column, int16_t row, int16_t fg, int16_t bg, int16_t character) {
  if (column == -1) column = static_cast<int16_t>((w->width - 1) / 2);
  if (row == -1) row = static_cast<int16_t>((w->height - 1) / 2);
  w->buffer[row * w->width + column] = make_cell(static_cast<uint8_t>(character), make_attr(fg, bg));
  if (w->level) win_draw_row(w, row);
}

void win_gotoxy(Window* w, int16_t column, int16_t row) {
  w->cursor_col = static_cast<uint16_t>(column);
  w->cursor_row = static_cast<uint16_t>(row);
  // A hidden window remembers the position but leaves the hardware cursor alone.
  if (!w->level) return;
  // Client coordinates become screen ones by skipping the frame and a shadow on the left or top:
  // with a frame and shadow type 1, column 0 lands on left + 2.
  const int f = w->frame ? 1 : 0;
  const int type = w->shadow ? w->shadow->type : 0;
  const int sx = (type == 1 || type == 3) ? 1 : 0;
  const int sy = (type == 1 || type == 2) ? 1 : 0;
  cursor_goto(static_cast<int16_t>(w->left + column + f + sx), static_cast<int16_t>(w->top + row + f + sy));
}

int16_t win_putc(Window* w, int16_t fg, int16_t bg, int16_t character) {
  uint16_t* cell = w->client_origin + w->cursor_row * w->width + w->cursor_col;
  *cell = make_cell(static_cast<uint8_t>(character), make_attr(fg, bg));
  // Worked out before the cursor moves, for the redraw below: in a framed window 20 wide without
  // shadow, client column 3 of row 0 is offset 24, so buffer row 1, column 4.
  const int buffer_row = static_cast<int>((cell - w->buffer) / w->width);
  const int buffer_col = static_cast<int>((cell - w->buffer) % w->width);
  bool scrolled = false, next_row = false;
  if (w->cursor_col == w->client_cols - 1) {
    w->cursor_col = 0;
    // Filling the last client cell scrolls at once, so the text moves up and the cursor stands on
    // a blank row.
    if (w->cursor_row == w->client_rows - 1) {
      win_scroll(w, 1, fg, bg);
      scrolled = true;
    } else {
      ++w->cursor_row;
      next_row = true;
    }
  } else {
    ++w->cursor_col;
  }
  if (w->level) {
    if (scrolled)
      for (int r = 0; r < w->height; ++r) win_draw_row(w, static_cast<int16_t>(r));
    else if (next_row)
      win_draw_row(w, static_cast<int16_t>(buffer_row));
    else
      win_draw_cell(w, static_cast<int16_t>(buffer_col), static_cast<int16_t>(buffer_row));
  }
  win_gotoxy(w, static_cast<int16_t>(w->cursor_col), static_cast<int16_t>(w->cursor_row));
  return 0;
}

void win_cputs(Window* w, int16_t fg, int16_t bg, const char* text) {
  for (const char* p = text; *p; ++p) win_putc(w, fg, bg, static_cast<uint8_t>(*p));
}

void win_printf(Window* w, int16_t fg, int16_t bg, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // vsnprintf never writes past the buffer: a text of 266 bytes or more is cut, not overrun.
  std::vsnprintf(text.format_buffer, sizeof text.format_buffer, format, args);
  va_end(args);
  win_cputs(w, fg, bg, text.format_buffer);
}
