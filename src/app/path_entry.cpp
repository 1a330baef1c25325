// The two boxes only System Setup uses: the pathname entry field and "Pathname does not exist."
#include <cstring>

#include "app/app.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/stack.h"
#include "ui/text.h"

namespace {

constexpr int16_t field_length = 63;
constexpr int16_t field_column = 2;  // window coordinates, frame included
constexpr int16_t field_row = 5;

// Fixed cells with no separate length: the entry ends at the first blank, and the byte after cell
// 63 holds the NUL that the string calls need.
struct Field {
  char text[field_length + 1];  // always blank-padded to 63
};

Window* win() { return shell_windows.path_entry; }
int16_t on_fg() { return static_cast<int16_t>(palette.blue); }
int16_t on_bg() { return static_cast<int16_t>(palette.light_grey); }

void draw_field(const Field& f) { win_puts(win(), field_column, field_row, on_fg(), on_bg(), f.text); }

// The text cursor on the cell of position p (1 to 63), in client coordinates.
void place_cursor(int16_t p) { win_gotoxy(win(), static_cast<int16_t>(field_column + p - 2), field_row - 1); }

// Updates the text and its screen cell together, so an ordinary keystroke needs no full redraw.
// Positions count from 1: p = 1 is text[0], at window column 2.
void put_at(Field& f, int16_t p, char c) {
  f.text[p - 1] = c;
  win_putca(win(), static_cast<int16_t>(field_column + p - 1), field_row, on_fg(), on_bg(),
            static_cast<uint8_t>(c));
}

enum class Edit { accepted, cancelled };

// Overtype editing that returns only on Enter or Escape. The changed text stays in f either way,
// so the caller decides whether to use it. p stays within 1 to 63.
Edit edit(Field& f) {
  int16_t p = 1;
  place_cursor(p);
  cursor_show(1);
  for (;;) {
    kbd_flush();
    uint16_t scan = 0, character = 0;
    kbd_getkey(&scan, &character);
    const uint16_t keycode = kbd_keycode(scan, character);
    if (keycode == keycode_enter) return Edit::accepted;
    if (keycode == keycode_escape) return Edit::cancelled;
    if (character > 0x20 && character <= 0x7E) {
      put_at(f, p, static_cast<char>(keycode));  // a to z already folded
      if (p < field_length) ++p;
    } else if (character == 0x20) {
      // A space cuts the line here and leaves the cursor in place. Typing D:\X over
      // C:\MERIDA\DORVAS gives D:\XERIDA\DORVAS; a space then clears the old tail and leaves D:\X.
      put_at(f, p, ' ');
      for (int16_t i = p; i < field_length; ++i) f.text[i] = ' ';
      draw_field(f);
    } else if (keycode == key_left || keycode == keycode_backspace) {
      if (p > 1) --p;
    } else if (keycode == key_right) {
      if (p < field_length) ++p;
    } else if (keycode == key_delete) {
      // Moves the 63 - p cells behind the cursor one to the left, none at p = 63. The last cell is
      // then blanked to keep the padding.
      std::memmove(&f.text[p - 1], &f.text[p], static_cast<size_t>(field_length - p));
      f.text[field_length - 1] = ' ';
      draw_field(f);
    }
    place_cursor(p);
  }
}

}  // namespace

// Returns 0 with the pathname in path, or -1 on Escape with path untouched. Whether the directory
// exists is left to the caller.
int16_t path_entry_box(char path[67]) {
  Field f;
  std::memset(f.text, ' ', field_length);
  f.text[field_length] = '\0';
  for (int i = 0; i < field_length && path[i]; ++i) f.text[i] = path[i];
  // A directory longer than the field shows cut; accepted as shown, it stays whole.
  const Field shown = f;

  const int16_t white = static_cast<int16_t>(palette.white);
  const int16_t blue = static_cast<int16_t>(palette.blue);
  win_clear(win(), nullptr, white, blue, ' ');
  win_puts(win(), 4, 1, white, blue, "Please enter the pathname in the space below.");
  win_puts(win(), 4, 2, white, blue, "Press ENTER when completed or ESC to cancel.");
  draw_field(f);
  win_show(win(), 5, 14, 1);
  for (;;) {
    const Edit e = edit(f);
    cursor_show(0);
    if (e == Edit::cancelled) {
      win_hide(win());
      return -1;
    }
    // An empty path is excluded because it would match the blank field and pass as an accepted
    // entry.
    if (path[0] && std::strcmp(f.text, shown.text) == 0) {
      win_hide(win());
      return 0;  // the path as given
    }
    // Text behind the first blank is dropped, so a blank first cell counts as nothing entered.
    // Without a blank the length is 63, which fits the 67 bytes with its NUL.
    const char* end = std::strchr(f.text, ' ');
    const size_t length = end ? static_cast<size_t>(end - f.text) : field_length;
    if (length == 0) continue;  // nothing entered: editing goes on, the window stays up
    std::memcpy(path, f.text, length);
    path[length] = '\0';
    win_hide(win());
    return 0;
  }
}

void path_missing_box() {
  beep();
  Window* w = shell_windows.error_box;
  const int16_t white = static_cast<int16_t>(palette.white);
  const int16_t red = static_cast<int16_t>(palette.red);
  win_clear(w, nullptr, white, red, ' ');
  win_puts(w, 4, 1, white, red, "Pathname does not exist.");
  win_puts(w, 4, 3, white, red, "  Press any key to continue.");
  win_show(w, 20, 14, 1);
  kbd_flush();
  uint16_t scan = 0, character = 0;
  kbd_getkey(&scan, &character);
  win_hide(w);
}
