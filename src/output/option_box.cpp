// The choice lines of a box and the keys that answer them.
#include "output/option_box.h"

#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/stack.h"
#include "ui/text.h"

namespace {

int16_t row_of(const OptionBox& box, int i) { return static_cast<int16_t>(box.first_row + i); }

// The whole line goes first, then its second cell again in swapped colours; the other order would
// overwrite the hot letter.
void draw_normal(const OptionBox& box, int i) {
  const int16_t grey = static_cast<int16_t>(palette.light_grey);
  win_puts(box.window, box.column, row_of(box, i), grey, box.colour, box.options[i]);
  win_putca(box.window, static_cast<int16_t>(box.column + 1), row_of(box, i), box.colour, grey,
            box.hot_letters[i]);
}

void draw_selected(const OptionBox& box, int i) {
  win_puts(box.window, box.column, row_of(box, i), box.colour, static_cast<int16_t>(palette.light_grey),
           box.options[i]);
}

}  // namespace

// The selected index must lie in 0 to count-1, as it is used on the options unchecked.
int16_t option_box_run(const OptionBox& box, int16_t selected, bool only_selected) {
  if (!only_selected)
    for (int i = 0; i < box.count; ++i)
      if (i != selected) draw_normal(box, i);
  draw_selected(box, selected);
  win_show(box.window, 20, 14, 1);
  // A negative value means unanswered, so escape_answer must be 0 or more for Escape to end the
  // loop.
  int16_t answer = -1;
  while (answer < 0) {
    kbd_flush();
    uint16_t scan = 0, ch = 0;
    kbd_getkey(&scan, &ch);
    // Keys with a character answer the box; the arrows come with ch 0 and are told apart by scan
    // code.
    if (ch != 0) {
      const uint16_t key = kbd_keycode(scan, ch);
      if (key == keycode_enter)
        answer = selected;
      else if (key == keycode_escape)
        answer = box.escape_answer;
      for (int i = 0; i < box.count; ++i)
        if (key == static_cast<uint16_t>(box.hot_letters[i]) && (!only_selected || i == selected))
          answer = static_cast<int16_t>(i);
    } else if (!only_selected && (scan << 8 == key_up || scan << 8 == key_down)) {
      draw_normal(box, selected);
      // Up adds count-1 rather than subtracting 1, which keeps the remainder from going negative:
      // with 4 options, 0 goes to 3, and Down takes 3 to 0.
      const int step = scan << 8 == key_up ? box.count - 1 : 1;
      selected = static_cast<int16_t>((selected + step) % box.count);
      draw_selected(box, selected);
    }
  }
  win_hide(box.window);
  return answer;
}
