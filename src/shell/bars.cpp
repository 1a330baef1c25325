// The main bar and the Setup bar, written straight into the text page.
#include "shell/bars.h"

#include <cstring>

#include "ui/display.h"

namespace {

struct BarText {
  int16_t column;
  const char* text;
  bool reversed;  // the command's key letter: blue on light grey
};

// In this order: the reversed letters draw over the C of CopyDisp, the U of Util, the x of Exit.
constexpr BarText main_bar[] = {
    {12, "F3-CopyDisp", false},
    {44, "F5-Util", false},
    {67, "F10-Exit", false},
    {15, "C", true},
    {47, "U", true},
    {72, "x", true},
};

constexpr char blank_row[] = "                                                                              ";
static_assert(sizeof blank_row - 1 == 78);

}  // namespace

void screen_puts(int16_t column, int16_t row, int16_t fg, int16_t bg, const char* text) {
  const int16_t cols = static_cast<int16_t>(display_info.screen_cols);
  const size_t len = std::strlen(text);
  if (column == -1) column = static_cast<int16_t>((cols - static_cast<int16_t>(len)) / 2);
  const uint8_t attr = static_cast<uint8_t>(bg * 16 + fg);
  uint8_t* cell = display_info.video_memory + 2 * (row * cols + column);
  for (size_t i = 0; i < len; ++i) {
    *cell++ = static_cast<uint8_t>(text[i]);
    *cell++ = attr;
  }
}

void bar_clear() {
  for (int16_t row = 1; row <= 3; ++row)
    screen_puts(1, row, static_cast<int16_t>(palette.light_grey), static_cast<int16_t>(palette.blue),
                blank_row);
}

void main_bar_draw() {
  const int16_t grey = static_cast<int16_t>(palette.light_grey);
  const int16_t blue = static_cast<int16_t>(palette.blue);
  bar_clear();
  screen_puts(2, 1, static_cast<int16_t>(palette.white), blue, "DORVAS:");
  for (const BarText& t : main_bar)
    screen_puts(t.column, 1, t.reversed ? blue : grey, t.reversed ? grey : blue, t.text);
}

void setup_bar_draw() {
  const int16_t white = static_cast<int16_t>(palette.white);
  const int16_t blue = static_cast<int16_t>(palette.blue);
  bar_clear();
  screen_puts(2, 1, white, blue, "DORVAS:");
  screen_puts(20, 1, white, blue, "System Setup");
  screen_puts(62, 3, static_cast<int16_t>(palette.light_grey), blue, "ESC-Exit");
}
