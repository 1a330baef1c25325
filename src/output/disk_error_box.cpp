// The disk-error box: the drive and the device-error text the critical-error handler recorded,
// with Retry and Cancel, or Cancel alone when the request cannot be repeated.
#include "output/file_dialogs.h"
#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/stack.h"
#include "ui/text.h"

namespace {

// One text per DOS critical-error code, 22 characters each.
constexpr int device_error_count = 16;
constexpr const char* device_errors[device_error_count] = {
    "Write Protected Disk. ", "Unknown Disk Drive.   ", "Disk Drive not Ready. ",
    "Unknown Command.      ", "CRC Data Error.       ", "Data Length Error.    ",
    "Disk Seek Error.      ", "Unknown Medium Error. ", "Disk Sector Not Found.",
    "Printer Not Ready.    ", "Disk Write Error.     ", "Disk Read Error.      ",
    "General Disk Failure. ", "                      ", "                      ",
    "Invalid Disk Change.  ",
};
// Codes above 15 have no text of their own.
constexpr const char* no_device_error = "                      ";

constexpr int option_count = 2;
constexpr const char* options[option_count] = {" Retry the operation.  ", " Cancel the operation. "};
constexpr char hot_letters[option_count] = {'R', 'C'};
constexpr int16_t option_col = 8, first_option_row = 4;
constexpr int16_t retry = 0, cancel = 1;

int16_t row_of(int i) { return static_cast<int16_t>(first_option_row + i); }

void draw_normal(Window* w, int i) {
  win_puts(w, option_col, row_of(i), palette.light_grey, palette.red, options[i]);
  win_putca(w, option_col + 1, row_of(i), palette.red, palette.light_grey, hot_letters[i]);
}

void draw_selected(Window* w, int i) {
  win_puts(w, option_col, row_of(i), palette.red, palette.light_grey, options[i]);
}

}  // namespace

int16_t disk_error_box(int16_t cancel_only) {
  Window* w = shell_windows.error_box;
  beep();
  win_clear(w, nullptr, palette.white, palette.red, ' ');
  if (shell.crit_device & 0x8000) {
    win_puts(w, 4, 1, palette.white, palette.red, "An Unknown Error occurred:");
  } else {
    win_gotoxy(w, 3, 0);
    win_printf(w, palette.white, palette.red, "A Disk Error Occurred on Drive  %c:",
               'A' + (shell.crit_device & 0xFF));
  }
  const unsigned code = shell.crit_code & 0xFF;
  win_puts(w, 6, 2, palette.white, palette.red,
           code < device_error_count ? device_errors[code] : no_device_error);
  int16_t sel = cancel_only ? cancel : retry;
  if (!cancel_only) draw_normal(w, cancel);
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
      else if (key == keycode_escape || key == 'C') answer = cancel;
      else if (key == 'R' && !cancel_only) answer = retry;
    } else if (!cancel_only && (scan << 8 == key_up || scan << 8 == key_down)) {
      draw_normal(w, sel);
      sel = static_cast<int16_t>(1 - sel);
      draw_selected(w, sel);
    }
  }
  win_hide(w);
  return answer;
}
