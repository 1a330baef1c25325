// Text output into windows.
//
// Positioned writes (win_puts, win_putca) take buffer coordinates, frame cells included, and
// leave the window's text cursor alone; -1 centres. Cursor writes (win_putc, win_cputs,
// win_printf) write at the window's text cursor in client coordinates, wrap at the client's
// right edge and scroll at its bottom. Every byte is a glyph of the program's character set:
// control bytes are drawn, never acted on. A shown window's changed cells reach the screen at
// once, and its hardware cursor follows the text cursor.
#pragma once

#include <cstdint>

#include "ui/window.h"

constexpr int format_buffer_bytes = 266;

void win_puts(Window* w, int16_t column, int16_t row, int16_t fg, int16_t bg, const char* text);
void win_putca(Window* w, int16_t column, int16_t row, int16_t fg, int16_t bg, int16_t character);
void win_gotoxy(Window* w, int16_t column, int16_t row);
int16_t win_putc(Window* w, int16_t fg, int16_t bg, int16_t character);
void win_cputs(Window* w, int16_t fg, int16_t bg, const char* text);
// Formats with printf's rules into the 266-byte buffer; a longer result is cut at 265 bytes.
void win_printf(Window* w, int16_t fg, int16_t bg, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
