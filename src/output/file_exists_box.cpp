// The file-exists box: overwrite, rename, skip or exit, with the last answer remembered.
#include "output/file_dialogs.h"
#include "platform/pc.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/stack.h"
#include "ui/text.h"

namespace {

constexpr int option_count = 4;
constexpr const char* options[option_count] = {
    " OVERWRITE the existing file. ",
    " RENAME the file.             ",
    " SKIP, discard the data.      ",
    " EXIT, quit saving files.     ",
};
constexpr char hot_letters[option_count] = {'O', 'R', 'S', 'E'};  // each option's first letter
constexpr int16_t option_col = 4, first_option_row = 2;

struct ExistsState {
  int16_t remembered;  // the last answer, highlighted when the box opens next
};
ExistsState exists_box;
PcResetHook reset_hook{[] { exists_box = {}; }};

int16_t row_of(int i) { return static_cast<int16_t>(first_option_row + i); }

void draw_normal(Window* w, int i) {
  win_puts(w, option_col, row_of(i), palette.light_grey, palette.blue, options[i]);
  win_putca(w, option_col + 1, row_of(i), palette.blue, palette.light_grey, hot_letters[i]);
}

void draw_selected(Window* w, int i) {
  win_puts(w, option_col, row_of(i), palette.blue, palette.light_grey, options[i]);
}

}  // namespace

int16_t file_exists_box(const char* name) {
  Window* w = shell_windows.file_exists;
  beep();
  win_clear(w, nullptr, palette.white, palette.blue, ' ');
  win_gotoxy(w, 1, 0);
  win_printf(w, palette.white, palette.blue, "File  %s  already exists.", name);
  for (int i = 0; i < option_count; ++i) draw_normal(w, i);
  int16_t sel = exists_box.remembered;
  draw_selected(w, sel);
  win_show(w, 20, 14, 1);
  int16_t answer = -1;
  while (answer < 0) {
    kbd_flush();
    uint16_t scan = 0, ch = 0;
    kbd_getkey(&scan, &ch);
    if (ch != 0) {
      const uint16_t key = kbd_keycode(scan, ch);
      if (key == keycode_enter) answer = sel;
      else if (key == keycode_escape) answer = exists_skip;
      for (int i = 0; i < option_count; ++i)
        if (key == static_cast<uint16_t>(hot_letters[i])) answer = static_cast<int16_t>(i);
    } else if (scan << 8 == key_up || scan << 8 == key_down) {
      draw_normal(w, sel);
      const int step = (scan << 8 == key_up) ? option_count - 1 : 1;
      sel = static_cast<int16_t>((sel + step) % option_count);
      draw_selected(w, sel);
    }
  }
  win_hide(w);
  exists_box.remembered = answer;
  return answer;
}
