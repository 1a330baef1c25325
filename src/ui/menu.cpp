// Menus built from static definitions: creation, highlight and the key loop.
#include "ui/menu.h"

#include <cstring>

#include "platform/ascii.h"
#include "platform/pc.h"
#include "ui/kbd.h"
#include "ui/stack.h"
#include "ui/text.h"

// Builds a window from a static menu definition and lets the keyboard move a highlight through its
// entries. The window's cursor row records the selected entry: menu_highlight stores it,
// menu_unhighlight and menu_run read it back. Client rows and entries share one index, as the list
// does not scroll. The highlight helpers change attributes in the buffer only, and menu_select
// then draws a shown window.
uint16_t menu_last_key;

namespace {

PcResetHook reset_hook{[] { menu_last_key = 0; }};

bool shadow_type(const MenuDef* def, int a, int b) {
  return def->shadow && (def->shadow->type == a || def->shadow->type == b);
}

// Takes client coordinates and keeps the character byte: cell 0x0741 with attr 0x70 becomes
// 0x7041.
void set_row_attr(Window* w, int row, int from_col, int count, uint8_t attr) {
  uint16_t* p = w->client_origin + row * w->width + from_col;
  for (int c = 0; c < count; ++c) p[c] = static_cast<uint16_t>((p[c] & 0x00FF) | attr << 8);
}

bool in_exit_list(const MenuKeys* keys, uint16_t key) {
  for (const uint16_t* k = keys->exit_keys; k && *k; ++k)
    if (*k == key) return true;
  return false;
}

// A table entry of 0 is unassigned and matches nothing, even a key word of 0.
bool is(uint16_t key, uint16_t table_key) { return table_key != 0 && key == table_key; }

}  // namespace

int16_t menu_create(Window** handle, MenuDef* def, uint16_t width, uint16_t height) {
  const int framed = def->frame ? 2 : 0;
  const int shadowed = def->shadow ? 1 : 0;
  // Sizes count the whole window, and 0 means fit to the entries. Five entries of at most 12
  // characters with frame and shadow need 12 + 2 + 1 = 15 columns and 5 + 2 + 1 = 8 rows; a given
  // height of 6 leaves 3 visible rows.
  if (height) def->visible_rows = static_cast<uint16_t>(height - framed - shadowed);
  int count = 0;
  size_t longest = 0;
  for (; def->entries[count]; ++count)
    if (std::strlen(def->entries[count]) > longest) longest = std::strlen(def->entries[count]);
  def->last_entry = static_cast<uint16_t>(count - 1);
  if (!height) def->visible_rows = static_cast<uint16_t>(count);
  if (!width) width = static_cast<uint16_t>(longest + framed + shadowed);
  if (!height) height = static_cast<uint16_t>(count + framed + shadowed);
  // win_puts takes buffer coordinates, so entries start past the borders: at 2, 2 with a frame and
  // shadow type 1, at 1, 1 with a frame and type 4.
  const int entry_col = (def->frame ? 1 : 0) + (shadow_type(def, 1, 3) ? 1 : 0);
  const int entry_row = (def->frame ? 1 : 0) + (shadow_type(def, 1, 2) ? 1 : 0);
  const int16_t id = win_create(handle, width, height);
  if (id < 0) return id;
  Window* w = *handle;
  w->menu = def;
  if (def->shadow)
    win_shadow(w, def->shadow, def->shadow->type, def->shadow->colour,
               static_cast<uint8_t>(def->shadow->character));
  if (def->frame) win_frame(w, def->frame, def->frame->a, def->frame->b, def->frame->fg, def->frame->bg);
  if (def->title)
    win_puts(w, def->title_col, shadow_type(def, 1, 2) ? 1 : 0, def->title_fg, def->title_bg, def->title);
  const MenuColours* c = def->colours;
  // Only client cells are cleared, so a frame and the title written on it survive.
  win_clear(w, nullptr, c->normal_fg, c->normal_bg, def->fill);
  for (int j = 0; j < def->visible_rows && j < count; ++j)
    win_puts(w, static_cast<int16_t>(entry_col), static_cast<int16_t>(entry_row + j), c->normal_fg,
             c->normal_bg, def->entries[j]);
  if (def->hot_letters && c->hot_switch != -1)
    for (int j = 0; j < def->visible_rows && j < count; ++j) {
      const int16_t index = def->hot_letters[j];
      if (index == -1) continue;
      win_putca(w, static_cast<int16_t>(entry_col + index), static_cast<int16_t>(entry_row + j), c->normal_bg,
                c->normal_fg, static_cast<uint8_t>(def->entries[j][index]));
    }
  menu_highlight(w, c->highlight_fg, c->highlight_bg, static_cast<int16_t>(w->cursor_row));
  return 0;
}

void menu_highlight(Window* w, int16_t fg, int16_t bg, int16_t row) {
  if (row == -1) return;
  win_gotoxy(w, 0, row);
  set_row_attr(w, row, w->cursor_col, w->client_cols, make_attr(fg, bg));
}

void menu_unhighlight(Window* w, int16_t fg, int16_t bg) {
  const int16_t row = static_cast<int16_t>(w->cursor_row);
  win_gotoxy(w, 0, row);
  set_row_attr(w, row, 0, w->client_cols, make_attr(fg, bg));
  const MenuDef* def = w->menu;
  if (!def || !def->hot_letters) return;
  // Recolouring the whole row also wiped the hot letter's swapped colours, so they are put back.
  const int16_t index = def->hot_letters[row];
  if (index == -1) return;
  win_gotoxy(w, index, row);
  set_row_attr(w, row, index, 1, make_attr(def->colours->normal_bg, def->colours->normal_fg));
}

int16_t menu_select(Window* w, int16_t row) {
  const MenuDef* def = w->menu;
  if (!def) return -1;
  // This has to come first: it finds the old row in cursor_row, which menu_highlight overwrites.
  menu_unhighlight(w, def->colours->normal_fg, def->colours->normal_bg);
  menu_highlight(w, def->colours->highlight_fg, def->colours->highlight_bg, row);
  if (w->level) win_draw(w);
  return row;
}

int16_t menu_run(Window* w) {
  const MenuDef* def = w->menu;
  const MenuKeys* keys = def->keys;
  const int16_t last_row = static_cast<int16_t>(def->visible_rows - 1);
  for (;;) {
    const uint16_t key = static_cast<uint16_t>(kbd_poll(0));
    // Stored before the exit test, so the caller can tell which exit key ended the menu.
    menu_last_key = key;
    if (in_exit_list(keys, key)) return -1;
    const int16_t row = static_cast<int16_t>(w->cursor_row);
    if (is(key, keys->home)) {
      menu_select(w, 0);
    } else if (is(key, keys->end)) {
      menu_select(w, last_row);
    } else if (is(key, keys->enter)) {
      return row;
    } else if (is(key, keys->up)) {
      menu_select(w, row == 0 ? last_row : static_cast<int16_t>(row - 1));
    } else if (is(key, keys->down)) {
      menu_select(w, row >= last_row ? 0 : static_cast<int16_t>(row + 1));
    } else if (is(key, keys->page_up) || is(key, keys->page_down)) {
      // nothing
    } else if (def->hot_letters) {
      // The low byte of a key word is its character: 0x2D78 gives 'x', folded to 'X'. Keys without
      // a character give 0 and match no entry; of two equal hot letters the first wins.
      const uint8_t typed = ascii_upper(static_cast<uint8_t>(key));
      for (int i = 0; i <= def->last_entry; ++i) {
        const int16_t index = def->hot_letters[i];
        if (index == -1) continue;
        if (typed != 0 && ascii_upper(static_cast<uint8_t>(def->entries[i][index])) == typed) {
          menu_select(w, static_cast<int16_t>(i));
          return static_cast<int16_t>(i);
        }
      }
    }
  }
}
