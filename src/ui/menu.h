// Menus: a window whose client rows are the entries of a static definition, one highlighted.
//
// menu_create builds the window once (shadow, then frame, title, entries, hot letters, the
// highlight on the window's cursor row). menu_run reads raw key words until Enter or a hot
// letter chooses an entry (its index) or a key of the exit list gives up (-1); the key that
// ended it stays in menu_last_key and the highlight stays for the next run. The caller shows
// and hides the window.
#pragma once

#include <cstdint>

#include "ui/window.h"

struct MenuColours {
  int16_t normal_fg, normal_bg;
  int16_t hot_switch;  // -1: hot letters not drawn
  int16_t highlight_fg, highlight_bg;
};

struct MenuKeys {
  uint16_t home, end, up, down, enter, page_up, page_down;
  uint16_t spare1, spare2;  // 0 in every menu: match no key
  const uint16_t* exit_keys;  // ended by 0
};

struct MenuDef {
  MenuColours* colours;
  FrameStyle* frame;    // null: unframed
  ShadowStyle* shadow;  // null: no shadow
  MenuKeys* keys;
  int16_t title_fg, title_bg;
  int16_t title_col;
  const char* title;    // null: none
  int16_t fill;
  const char* const* entries;  // ended by null
  uint16_t last_entry;         // set by menu_create
  uint16_t visible_rows;       // set by menu_create
  const int16_t* hot_letters;  // index of each entry's hot letter, -1 for none; null: none
};

extern uint16_t menu_last_key;

int16_t menu_create(Window** handle, MenuDef* def, uint16_t width, uint16_t height);
int16_t menu_run(Window* w);
int16_t menu_select(Window* w, int16_t row);
void menu_highlight(Window* w, int16_t fg, int16_t bg, int16_t row);
void menu_unhighlight(Window* w, int16_t fg, int16_t bg);
