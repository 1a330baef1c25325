// Windows: off-screen rectangles of cells that the stacking layer (stack.h) shows on the
// screen. A cell is 16 bits, character low, attribute (foreground + 16 x background) high.
//
// The client area is what text, clearing and scrolling address; it is the whole buffer until a
// shadow and then a frame are drawn around it (shadow first). Its rows are `width` cells apart.
// Every buffer operation on a shown window copies the change to the screen itself. Records and
// buffers come from the far heap and live until win_destroy; the window table holds them by id.
#pragma once

#include <cstdint>

struct ColourPair {
  int16_t fg, bg;
};

struct FrameStyle {
  int16_t fg = 0, bg = 0, a = 0, b = 0;  // colours and the two style letters
};

struct ShadowStyle {
  int16_t type = 0;    // 1 above left, 2 above right, 3 below left, 4 below right
  int16_t colour = 0;  // attribute byte
  int16_t character = 0;
};

struct MenuDef;

struct Window {
  uint16_t* buffer;  // width x height cells, row by row
  uint16_t width, height;
  uint16_t left, top, right, bottom;  // screen corners while shown
  uint16_t screen_offset;             // 2 x (top x screen_cols + left)
  uint16_t level;                     // stacking level; 0 = not shown
  uint16_t id;                        // slot in window_table, 1-254
  uint16_t* client_origin;
  uint16_t client_cols, client_rows;
  uint16_t border_count;  // +2 per frame, +1 per shadow
  uint16_t cursor_col, cursor_row;
  ColourPair* colours;
  FrameStyle* frame;
  ShadowStyle* shadow;
  MenuDef* menu;
};

constexpr int window_slots = 256;  // slot 0 and 255 are never used
extern Window* window_table[window_slots];

int16_t win_create(Window** handle, uint16_t columns, uint16_t rows);  // id, or -1/-2/-3
void win_destroy(Window** handle);
void win_clear(Window* w, ColourPair* pair, int16_t fg, int16_t bg, int16_t character);
void win_shadow(Window* w, ShadowStyle* style, int16_t type, int16_t colour, int16_t character);
void win_frame(Window* w, FrameStyle* style, int16_t a, int16_t b, int16_t fg, int16_t bg);
int16_t win_scroll(Window* w, int16_t n, int16_t fg, int16_t bg);
// Six frame characters: top-left, horizontal, top-right, vertical, bottom-right, bottom-left.
const uint8_t* frame_chars(int16_t a, int16_t b);

inline uint16_t make_cell(uint8_t character, uint8_t attribute) {
  return static_cast<uint16_t>(attribute << 8 | character);
}
inline uint8_t make_attr(int16_t fg, int16_t bg) { return static_cast<uint8_t>(bg * 16 + fg); }
