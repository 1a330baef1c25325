// The level table, the owner map and the backdrop; showing, hiding and drawing windows; direct
// fills and boxes on the screen.
#include "ui/stack.h"

#include <cstring>

#include "platform/pc.h"
#include "ui/display.h"

// Keeps shown windows ordered by level and uses the owner map to decide whose buffer supplies each
// screen cell. Showing a window inserts it into level_table, repaints the map from back to front
// so that nearer windows overwrite deeper ones, then draws it. Hiding repaints the map without the
// window and refills its rectangle. A window's level field is 0 while it is hidden.
Window* level_table[256];
uint16_t deepest_level;

namespace {

struct Stacking {
  // One byte is enough because win_create hands out ids 1 to 254; 0 marks a cell no window has
  // painted.
  uint8_t owner[owner_rows][owner_cols];
  Window* backdrop;  // the window win_backdrop made
};

Stacking stacking;
PcResetHook reset_hook{[] {
  stacking = {};
  std::memset(level_table, 0, sizeof level_table);
  deepest_level = 0;
}};

uint8_t* screen_cell(int x, int y) {
  return display_info.video_memory + 2 * (y * display_info.screen_cols + x);
}

void put_screen(int x, int y, uint16_t cell) { std::memcpy(screen_cell(x, y), &cell, 2); }

void own_span(int y, int x1, int x2, uint8_t id) {
  for (int x = x1; x <= x2; ++x) stacking.owner[y][x] = id;
}

// Paints w's cells into the owner map; a shadowed window leaves its two outer corners alone.
void paint_owner(const Window* w) {
  const uint8_t id = static_cast<uint8_t>(w->id);
  const int type = w->shadow ? w->shadow->type : 0;
  // These corners lie outside the offset shadow: type 1, on top and left, spares top right and
  // bottom left, so what lies behind shows through there.
  const bool skip_tr_bl = type == 1 || type == 4;
  const bool skip_tl_br = type == 2 || type == 3;
  for (int y = w->top; y <= w->bottom; ++y) {
    int x1 = w->left, x2 = w->right;
    if (y == w->top) {
      if (skip_tr_bl) --x2;
      if (skip_tl_br) ++x1;
    }
    if (y == w->bottom) {
      if (skip_tr_bl) x1 = w->left + 1, x2 = w->right;
      if (skip_tl_br) x1 = w->left, x2 = w->right - 1;
    }
    own_span(y, x1, x2, id);
  }
}

void repaint(int from_level, int down_to) {
  for (int l = from_level; l >= down_to; --l)
    if (level_table[l]) paint_owner(level_table[l]);
}

void enter(Window* w, int level) {
  level_table[level] = w;
  w->level = static_cast<uint16_t>(level);
}

void insert(Window* w, int level) {
  Window* backdrop = level_table[255];
  if (level == 255) {
    // This second entry lets a repaint that starts at deepest_level + 1 reach the backdrop without
    // walking from 255.
    level_table[deepest_level + 1] = w;
    enter(w, 255);
    repaint(255, 1);
    return;
  }
  if (level > deepest_level) {
    if (backdrop) {
      // With deepest_level 2 and a window going to level 5, the backdrop's second entry moves from
      // slot 3 to slot 6.
      level_table[deepest_level + 1] = nullptr;
      level_table[level + 1] = backdrop;
    }
    deepest_level = static_cast<uint16_t>(level);
  } else if (level_table[level]) {
    // Windows from this level up to the first free slot move back by one, the rearmost first so
    // that no entry is lost. With levels 1 and 2 taken, no backdrop and a new window for 1, k
    // stops at 3, deepest_level becomes 3 and the two land on 2 and 3.
    const int bound = deepest_level + 2 < 254 ? deepest_level + 2 : 254;
    int k = level;
    while (k < bound && level_table[k]) ++k;
    if (k > deepest_level) ++deepest_level;
    for (int j = k - 1; j >= level; --j) {
      level_table[j + 1] = level_table[j];
      if (level_table[j + 1]) level_table[j + 1]->level = static_cast<uint16_t>(j + 1);
    }
  }
  enter(w, level);
  // Deeper levels keep their order among themselves, so painting can start just behind the new
  // window.
  repaint(level + 1, 1);
}

// Copies buffer row i of w to the screen where the owner map gives w the cell.
void draw_row_owned(const Window* w, int i) {
  const uint16_t* src = w->buffer + i * w->width;
  const int y = w->top + i;
  for (int j = 0; j < w->width; ++j)
    if (stacking.owner[y][w->left + j] == w->id) put_screen(w->left + j, y, src[j]);
}

// A front window without a shadow owns all its cells, so whole rows can be copied without asking
// the map.
bool owns_whole(const Window* w) { return w->level == 1 && !w->shadow; }

void draw_row(const Window* w, int i) {
  if (owns_whole(w))
    std::memcpy(screen_cell(w->left, w->top + i), w->buffer + i * w->width, w->width * 2u);
  else
    draw_row_owned(w, i);
}

}  // namespace

uint8_t owner_at(int x, int y) { return stacking.owner[y][x]; }

bool stack_is_backdrop(const Window* w) { return w && level_table[255] == w; }

// The owner map keeps the old id here. win_destroy holds its own pointer to the window, so it can
// still free it after stacking.backdrop is cleared.
void stack_forget_backdrop(Window* w) {
  for (Window*& slot : level_table)
    if (slot == w) slot = nullptr;
  if (stacking.backdrop == w) stacking.backdrop = nullptr;
  w->level = 0;
}

int16_t win_show(Window* w, int16_t column, int16_t row, int16_t level) {
  if (w->level != 0) return -1;
  // -1 centres: a window 21 wide on 80 columns gets left 29 and right 49.
  if (column == -1)
    column = static_cast<int16_t>(static_cast<uint16_t>(display_info.screen_cols - w->width) / 2);
  if (row == -1) row = static_cast<int16_t>(static_cast<uint16_t>(display_info.screen_rows - w->height) / 2);
  w->left = static_cast<uint16_t>(column);
  w->top = static_cast<uint16_t>(row);
  w->right = static_cast<uint16_t>(column + w->width - 1);
  w->bottom = static_cast<uint16_t>(row + w->height - 1);
  w->screen_offset = static_cast<uint16_t>(2 * (row * display_info.screen_cols + column));
  insert(w, level);
  win_draw(w);
  return 0;
}

int16_t win_hide(Window* w) {
  if (w->level == 0) return -1;
  level_table[w->level] = nullptr;
  // Starting at deepest_level + 1 includes the backdrop's second entry. Cells that no other window
  // covers still bear the hidden window's id and are copied from its own buffer.
  repaint(deepest_level + 1, 1);
  w->level = 0;
  for (int y = w->top; y <= w->bottom; ++y)
    for (int x = w->left; x <= w->right; ++x) {
      const Window* o = window_table[stacking.owner[y][x]];
      // A cell whose owner is gone or lies elsewhere (no backdrop) keeps what it shows.
      if (!o || x < o->left || x > o->right || y < o->top || y > o->bottom) continue;
      put_screen(x, y, o->buffer[(y - o->top) * o->width + (x - o->left)]);
    }
  return 0;
}

void win_draw(Window* w) {
  for (int i = 0; i < w->height; ++i) draw_row(w, i);
}

void win_draw_row(Window* w, int16_t row) { draw_row(w, row); }

void win_draw_cell(Window* w, int16_t column, int16_t row) {
  const int x = w->left + column, y = w->top + row;
  if (stacking.owner[y][x] == w->id) put_screen(x, y, w->buffer[row * w->width + column]);
}

int16_t win_backdrop(uint16_t columns, uint16_t rows) {
  if (stacking.backdrop) win_destroy(&stacking.backdrop);
  const int16_t id = win_create(&stacking.backdrop, columns, rows);
  if (id < 0) return id;
  // The screen is copied as one run, so columns has to equal screen_cols for the rows to line up.
  std::memcpy(stacking.backdrop->buffer, display_info.video_memory, static_cast<size_t>(columns) * rows * 2);
  win_show(stacking.backdrop, 0, 0, 255);
  return id;
}

// Writes to the screen alone: buffers and owner map stay as they are, so a later window redraw can
// overwrite the result.
void scr_fill(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t fg, int16_t bg, int16_t character) {
  const uint16_t cell = make_cell(static_cast<uint8_t>(character), make_attr(fg, bg));
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) put_screen(x, y, cell);
}

void scr_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t a, int16_t b, int16_t fg, int16_t bg) {
  const uint8_t* ch = frame_chars(a, b);
  const uint8_t attr = make_attr(fg, bg);
  for (int x = x1; x <= x2; ++x) {
    const bool first = x == x1, last = x == x2;
    put_screen(x, y1, make_cell(first ? ch[0] : last ? ch[2] : ch[1], attr));
    put_screen(x, y2, make_cell(first ? ch[5] : last ? ch[4] : ch[1], attr));
  }
  for (int y = y1 + 1; y < y2; ++y) {
    put_screen(x1, y, make_cell(ch[3], attr));
    put_screen(x2, y, make_cell(ch[3], attr));
  }
}
