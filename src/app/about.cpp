// The About box: name and version, the first two pieces of the rights notice, and the credit
// line when the hidden sequence has just been typed at the main menu.
#include <cstring>

#include "app/app.h"
#include "shell/bars.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/stack.h"
#include "ui/text.h"

namespace {

constexpr char credit_line[] = "by Ilvaro Quennadri";
constexpr int16_t text_column = 7;

// Pieces of the notice (after the name line): the rights phrase, then the holder's name,
// which follows the comma and blank.
constexpr size_t rights_length = 18;
constexpr size_t holder_offset = 20;
constexpr size_t holder_length = 30;

// Writes length characters of text at row, through the work buffer.
void put_piece(Window* w, int16_t row, const char* text, size_t length) {
  char piece[31];
  std::memcpy(piece, text, length);
  piece[length] = '\0';
  win_puts(w, text_column, row, static_cast<int16_t>(palette.white), static_cast<int16_t>(palette.blue),
           piece);
}

}  // namespace

void about_box() {
  Window* w = shell_windows.message;
  const char* name = name_and_notice;
  const char* notice = std::strchr(name_and_notice, '\n') + 1;
  win_clear(w, nullptr, static_cast<int16_t>(palette.white), static_cast<int16_t>(palette.blue), ' ');
  put_piece(w, 1, name, static_cast<size_t>(notice - 1 - name));
  if (hidden.credit_flag) put_piece(w, 2, credit_line, sizeof credit_line - 1);
  put_piece(w, 3, notice, rights_length);
  put_piece(w, 4, notice + holder_offset, holder_length);
  win_show(w, 20, 14, 1);
  uint16_t scan = 0, character = 0;
  kbd_getkey(&scan, &character);  // no flush: a key typed ahead closes the box at once
  win_hide(w);
  main_bar_draw();
  hidden.credit_flag = 0;
  hidden.sequence_pos = 0;
}
