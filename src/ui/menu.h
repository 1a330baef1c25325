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
  int16_t normal_fg = 0, normal_bg = 0;
  int16_t hot_switch = 0;  // -1: hot letters not drawn
  int16_t highlight_fg = 0, highlight_bg = 0;
};

struct MenuKeys {
  uint16_t home = 0, end = 0, up = 0, down = 0, enter = 0, page_up = 0, page_down = 0;
  uint16_t spare1 = 0, spare2 = 0;      // 0 in every menu: match no key
  const uint16_t* exit_keys = nullptr;  // ended by 0
};

struct MenuDef {
  MenuColours* colours = nullptr;
  FrameStyle* frame = nullptr;    // null: unframed
  ShadowStyle* shadow = nullptr;  // null: no shadow
  MenuKeys* keys = nullptr;
  int16_t title_fg = 0, title_bg = 0;
  int16_t title_col = 0;
  const char* title = nullptr;  // null: none
  int16_t fill = 0;
  const char* const* entries = nullptr;  // ended by null
  uint16_t last_entry = 0;               // set by menu_create
  uint16_t visible_rows = 0;             // set by menu_create
  const int16_t* hot_letters = nullptr;  // index of each entry's hot letter, -1 for none; null: none
};

extern uint16_t menu_last_key;

int16_t menu_create(Window** handle, MenuDef* def, uint16_t width, uint16_t height);
int16_t menu_run(Window* w);
int16_t menu_select(Window* w, int16_t row);
void menu_highlight(Window* w, int16_t fg, int16_t bg, int16_t row);
void menu_unhighlight(Window* w, int16_t fg, int16_t bg);
