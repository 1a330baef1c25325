// The file-name box: an eight-character field for the base name of the file to store.
#include <cstring>

#include "output/file_dialogs.h"
#include "platform/ascii.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/stack.h"
#include "ui/text.h"

namespace {

constexpr const char* prompt_lines[] = {
    "Please enter the filename in the",
    "space below.  Press ENTER when",
    "completed or ESCAPE to cancel.",
};
constexpr int16_t field_col = 10, field_row = 5;               // buffer position of the field
constexpr int16_t field_cursor_col = 9, field_cursor_row = 4;  // the same cell, client position
constexpr int last_pos = filename_chars - 1;

struct Field {
  char text[filename_chars + 1];  // always eight characters, blank-padded
  int16_t p;                      // cursor position 0-7
  int16_t e;                      // end mark: the cursor never moves past it
};

void draw_field(Window* w, const Field& f) {
  win_puts(w, field_col, field_row, palette.blue, palette.light_grey, f.text);
}

void place_cursor(Window* w, const Field& f) {
  win_gotoxy(w, static_cast<int16_t>(field_cursor_col + f.p), field_cursor_row);
}

bool is_letter(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(uint16_t c) { return c >= '0' && c <= '9'; }

// A name holds letters, digits, blanks and apostrophes, and begins with a letter.
bool accepted(uint16_t c, int16_t p) {
  if (is_letter(c) || c == ' ') return true;
  if (is_digit(c) || c == '\'') return p > 0;
  return false;
}

void type_char(Window* w, Field& f, uint16_t c) {
  c = ascii_upper(c);
  win_putc(w, palette.blue, palette.light_grey, static_cast<int16_t>(c));
  f.text[f.p] = static_cast<char>(c);
  if (c == ' ') {
    // A blank ends the name: everything from it on is cleared and the cursor stays.
    for (int i = f.p; i < filename_chars; ++i) f.text[i] = ' ';
    draw_field(w, f);
    f.e = f.p;
    return;
  }
  if (f.p < last_pos) ++f.p;  // at the last position each character overwrites it
  if (f.p > f.e) f.e = f.p;
}

void delete_char(Window* w, Field& f) {
  for (int i = f.p; i < last_pos; ++i) f.text[i] = f.text[i + 1];
  f.text[last_pos] = ' ';
  draw_field(w, f);
  if (f.e > f.p) --f.e;
}

// One key of the field; true when it ends the entry, with *accept telling Enter from Escape.
bool field_key(Window* w, Field& f, uint16_t scan, uint16_t ch, bool* accept) {
  if (ch == keycode_escape) {
    *accept = false;
    return true;
  }
  if (ch == keycode_enter) {
    *accept = true;
    return true;
  }
  const uint16_t word = static_cast<uint16_t>(scan << 8 | ch);
  if (word == key_left || ch == keycode_backspace) {
    if (f.p > 0) --f.p;  // Backspace only moves back, it deletes nothing
  } else if (word == key_right) {
    if (f.p < f.e) ++f.p;
  } else if (word == key_delete) {
    delete_char(w, f);
  } else if (ch != 0 && ch < 0x80 && accepted(ch, f.p)) {
    type_char(w, f, ch);
  }
  return false;
}

}  // namespace

int16_t ask_filename(char* dest) {
  Window* w = shell_windows.message;
  win_clear(w, nullptr, palette.white, palette.blue, ' ');
  for (int i = 0; i < 3; ++i)
    win_puts(w, 4, static_cast<int16_t>(1 + i), palette.white, palette.blue, prompt_lines[i]);
  Field f{};
  std::memset(f.text, ' ', filename_chars);
  draw_field(w, f);
  win_show(w, 20, 14, 1);
  for (;;) {
    f.p = 0;
    f.e = 0;
    place_cursor(w, f);
    cursor_show(1);
    bool accept = false;
    for (;;) {
      kbd_flush();
      uint16_t scan = 0, ch = 0;
      kbd_getkey(&scan, &ch);
      const bool done = field_key(w, f, scan, ch, &accept);
      place_cursor(w, f);
      if (done) break;
    }
    cursor_show(0);
    if (!accept) {
      win_hide(w);
      return -1;
    }
    int n = 0;
    while (n < filename_chars && f.text[n] != ' ') ++n;
    std::memcpy(dest, f.text, static_cast<size_t>(n));
    dest[n] = '\0';
    if (n > 0) break;
  }
  win_hide(w);
  return 0;
}
