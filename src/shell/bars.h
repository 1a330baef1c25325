// The header bars of the main screen and of System Setup, and the direct screen write they use.
// Below output and app, so both reach it: every command that painted its own bar
// calls main_bar_draw before it returns.
//
// The header area is rows 1 to 3, columns 1 to 78, inside the double-line box that start-up
// draws over rows 0 to 4. screen_puts writes straight into the text page, not into a window,
// so what it writes becomes part of whatever the backdrop shows underneath.
#pragma once

#include <cstdint>

// Text at column (-1: centred) and row in fg on bg; no clipping: past column 79 it runs on
// into the next row.
void screen_puts(int16_t column, int16_t row, int16_t fg, int16_t bg, const char* text);
void bar_clear();
void main_bar_draw();
void setup_bar_draw();
