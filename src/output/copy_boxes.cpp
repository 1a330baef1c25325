// The three message boxes of the Copy Display command, in the error box window: the serial
// port is unavailable, the cable is not connected, the printer is not ready.
#include "output/copy_display.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/stack.h"
#include "ui/text.h"

namespace {

struct BoxLine {
  int16_t column, row;
  const char* text;
};

constexpr BoxLine cable_lines[] = {
    {2, 1, "Interface cable is not properly"},
    {2, 2, "connected."},
    {2, 4, "  Press any key to continue."},
};
constexpr BoxLine printer_lines[] = {
    {2, 1, "Printer is not ready."},
    {2, 3, "  Press ESC to cancel or any"},
    {2, 4, "  other key when the printer is "},
    {2, 5, "  ready."},
};

Window* box_begin() {
  Window* w = shell_windows.error_box;
  beep();
  win_clear(w, nullptr, palette.white, palette.red, ' ');
  return w;
}

template <int N>
void box_lines(Window* w, const BoxLine (&lines)[N]) {
  for (const BoxLine& l : lines) win_puts(w, l.column, l.row, palette.white, palette.red, l.text);
}

// Shows the box, waits for one key and takes the box away; gives the key's character code.
uint16_t box_wait(Window* w) {
  win_show(w, 20, 14, 1);
  kbd_flush();
  uint16_t scan = 0, ch = 0;
  kbd_getkey(&scan, &ch);
  win_hide(w);
  return ch;
}

}  // namespace

void port_unavailable_box(int16_t port) {
  Window* w = box_begin();
  win_gotoxy(w, 4, 1);
  win_printf(w, palette.white, palette.red, "COM PORT #%d is unavailable.", port);
  win_puts(w, 7, 4, palette.white, palette.red, "Press any key to continue.");
  box_wait(w);
}

void cable_box() {
  Window* w = box_begin();
  box_lines(w, cable_lines);
  box_wait(w);
}

int16_t printer_not_ready_box() {
  Window* w = box_begin();
  box_lines(w, printer_lines);
  return box_wait(w) == keycode_escape ? -1 : 0;
}
