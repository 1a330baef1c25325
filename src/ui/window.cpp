// Window records and the table, clearing, shadow, frame and scrolling of a window's buffer.
#include "ui/window.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/pc.h"
#include "ui/kbd.h"
#include "ui/stack.h"

// Creates window records with their cell buffers, files them in window_table by id, and draws
// shadow, frame, blank client area and scrolled rows into the buffer. client_origin, client_cols
// and client_rows describe what is left inside the borders, and client output relies on them.
// win_shadow has to run before win_frame, which places itself by the shadow's type. win_clear,
// win_frame and win_scroll also redraw a window that is shown.
Window* window_table[window_slots];

namespace {

PcResetHook reset_hook{[] { std::memset(window_table, 0, sizeof window_table); }};

// Index order as win_frame and scr_box use it: top left, horizontal, top right, vertical, bottom
// right, bottom left.
constexpr uint8_t double_frame[6] = {0xD8, 0xDA, 0xD9, 0xDB, 0xDD, 0xDC};

struct CustomFrame {
  uint8_t chars[6];
};
CustomFrame custom;

bool shadow_left(const Window* w) { return w->shadow && (w->shadow->type == 1 || w->shadow->type == 3); }
bool shadow_top(const Window* w) { return w->shadow && (w->shadow->type == 1 || w->shadow->type == 2); }

uint16_t* client_row(const Window* w, int row) { return w->client_origin + row * w->width; }

}  // namespace

// Returns the id, or -1 without memory for the record, -2 without memory for the buffer, -3 when
// no slot is free. A failure frees what was allocated and leaves the handle null.
int16_t win_create(Window** handle, uint16_t columns, uint16_t rows) {
  *handle = nullptr;
  Window* w = static_cast<Window*>(pc_alloc(sizeof(Window)));
  if (!w) return -1;
  w->buffer = static_cast<uint16_t*>(pc_alloc(static_cast<size_t>(columns) * rows * 2));
  if (!w->buffer) {
    pc_free(w);
    return -2;
  }
  w->client_origin = w->buffer;
  w->width = w->client_cols = columns;
  w->height = w->client_rows = rows;
  w->border_count = 0;
  w->level = 0;
  // Slot 0 stays unused and ids end at 254, so an id fits the owner map's byte and 0 can mean no
  // window.
  int slot = 1;
  while (slot <= 254 && window_table[slot]) ++slot;
  if (slot > 254) {
    pc_free(w->buffer);
    pc_free(w);
    return -3;
  }
  window_table[slot] = w;
  w->id = static_cast<uint16_t>(slot);
  w->colours = nullptr;
  w->frame = nullptr;
  w->shadow = nullptr;
  *handle = w;
  return w->id;
}

void win_destroy(Window** handle) {
  Window* w = *handle;
  if (!w) return;
  // Hiding comes before the frees because it still reads the record and the buffer.
  if (w->level != 0) {
    if (stack_is_backdrop(w))
      stack_forget_backdrop(w);
    else
      win_hide(w);
  }
  window_table[w->id] = nullptr;
  pc_free(w->buffer);
  pc_free(w);
  *handle = nullptr;
}

// A colour of -1 comes from the window's pair. The colours used are written back, so they also
// change for another window that shares the pair.
void win_clear(Window* w, ColourPair* pair, int16_t fg, int16_t bg, int16_t character) {
  if (pair) w->colours = pair;
  ColourPair* in_use = w->colours;
  if (fg == -1 && in_use) fg = in_use->fg;
  if (bg == -1 && in_use) bg = in_use->bg;
  if (character == -1) character = 0x20;
  const uint16_t cell = make_cell(static_cast<uint8_t>(character), make_attr(fg, bg));
  for (int r = 0; r < w->client_rows; ++r) {
    uint16_t* p = client_row(w, r);
    for (int c = 0; c < w->client_cols; ++c) p[c] = cell;
  }
  if (in_use) {
    in_use->fg = fg;
    in_use->bg = bg;
  }
  if (w->level) win_draw(w);
}

// Parameters of -1 come from the style, which then receives the values used; with a null style the
// window needs a shadow already. The shadow takes one row and one column of the client area: 20 by
// 10 with type 1 leaves 19 by 9, with client_origin at buffer + 21.
void win_shadow(Window* w, ShadowStyle* style, int16_t type, int16_t colour, int16_t character) {
  if (style) w->shadow = style;
  ShadowStyle* s = w->shadow;
  if (type == -1) type = s->type;
  if (colour == -1) colour = s->colour;
  colour = static_cast<uint8_t>(colour);
  if (character == -1) character = 0x20;
  const uint16_t cell = make_cell(static_cast<uint8_t>(character), static_cast<uint8_t>(colour));
  const int g = w->client_cols;
  const int r = w->client_rows;
  uint16_t* p = w->client_origin;
  if (type == 3 || type == 4) p += (r - 1) * w->width;
  if (g > 1) {
    const int from = (type == 1 || type == 3) ? 0 : 1;
    for (int c = from; c < from + g - 1; ++c) p[c] = cell;
  }
  if (r > 1) {
    uint16_t* col = w->client_origin + ((type == 1 || type == 3) ? 0 : g - 1);
    for (int i = 0; i < r - 1; ++i) col[i * w->width] = cell;
  }
  if (type == 1) w->client_origin += w->width + 1;
  if (type == 2) w->client_origin += w->width;
  if (type == 3) w->client_origin += 1;
  s->type = type;
  s->character = character;
  s->colour = colour;
  --w->client_cols;
  --w->client_rows;
  ++w->border_count;
}

void win_frame(Window* w, FrameStyle* style, int16_t a, int16_t b, int16_t fg, int16_t bg) {
  if (style) w->frame = style;
  FrameStyle* f = w->frame;
  if (a == -1) a = f->a;
  if (b == -1) b = f->b;
  if (fg == -1) fg = f->fg;
  if (bg == -1) bg = f->bg;
  const uint8_t* ch = frame_chars(a, b);
  const uint8_t attr = make_attr(fg, bg);
  int x0 = 0, y0 = 0, cols = w->width, rows = w->height;
  if (w->shadow) {
    --cols;
    --rows;
    if (shadow_top(w)) y0 = 1;
    if (shadow_left(w)) x0 = 1;
  }
  uint16_t* top = w->buffer + y0 * w->width + x0;
  uint16_t* bottom = top + (rows - 1) * w->width;
  for (int c = 0; c < cols; ++c) {
    const bool first = c == 0, last = c == cols - 1;
    top[c] = make_cell(first ? ch[0] : last ? ch[2] : ch[1], attr);
    bottom[c] = make_cell(first ? ch[5] : last ? ch[4] : ch[1], attr);
  }
  for (int r = 1; r < rows - 1; ++r) {
    uint16_t* row = top + r * w->width;
    row[0] = make_cell(ch[3], attr);
    row[cols - 1] = make_cell(ch[3], attr);
  }
  f->fg = fg;
  f->bg = bg;
  f->a = a;
  f->b = b;
  const int less = w->shadow ? 1 : 0;
  // Computed from the full size, not from the current client area: 20 by 10 with shadow type 1
  // gives 17 by 7, starting at buffer row 2, column 2.
  w->client_cols = static_cast<uint16_t>(w->width - 2 - less);
  w->client_rows = static_cast<uint16_t>(w->height - 2 - less);
  w->client_origin = w->buffer + (1 + (shadow_top(w) ? 1 : 0)) * w->width + 1 + (shadow_left(w) ? 1 : 0);
  if (w->level)
    for (int r = 0; r < w->height; ++r) win_draw_row(w, static_cast<int16_t>(r));
  w->border_count = static_cast<uint16_t>(w->border_count + 2);
}

int16_t win_scroll(Window* w, int16_t n, int16_t fg, int16_t bg) {
  // cursor_show gives -1 for a cursor that was already hidden, and such a cursor must stay hidden
  // at the end.
  const bool was_hidden = cursor_show(0) == -1;
  const uint16_t blank = make_cell(0x20, make_attr(fg, bg));
  const int rows = w->client_rows;
  const size_t bytes = static_cast<size_t>(w->client_cols) * 2;
  if (n != 0) {
    // Positive n moves the text up, negative n down, by at most the client height. With 10 rows
    // and n = 3, rows 3 to 9 go to 0 to 6 and rows 7 to 9 turn blank.
    const int m = n > 0 ? (n > rows ? rows : n) : (-n > rows ? rows : -n);
    if (n > 0) {
      for (int r = m; r < rows; ++r) std::memmove(client_row(w, r - m), client_row(w, r), bytes);
      for (int r = rows - m; r < rows; ++r)
        for (int c = 0; c < w->client_cols; ++c) client_row(w, r)[c] = blank;
    } else {
      // Moving down starts with the lowest row; from the top, rows would be overwritten before
      // they were copied.
      for (int r = rows - 1 - m; r >= 0; --r) std::memmove(client_row(w, r + m), client_row(w, r), bytes);
      for (int r = 0; r < m; ++r)
        for (int c = 0; c < w->client_cols; ++c) client_row(w, r)[c] = blank;
    }
    if (w->level) win_draw(w);
  }
  if (!was_hidden) cursor_show(1);
  return 0;
}

const uint8_t* frame_chars(int16_t a, int16_t b) {
  a = ascii_upper(a);
  b = ascii_upper(b);
  // S or D first gives the double frame whatever the second letter (the program only asks
  // for S and D pairs).
  if (a == 'S' || a == 'D') return double_frame;
  // The result lies in one shared buffer that the next such call overwrites, so it has to be used
  // at once. '#' and '|' give '#' for corners and horizontal edges and '|' for the sides.
  custom.chars[0] = custom.chars[1] = custom.chars[2] = static_cast<uint8_t>(a);
  custom.chars[4] = custom.chars[5] = static_cast<uint8_t>(a);
  custom.chars[3] = static_cast<uint8_t>(b);
  return custom.chars;
}
