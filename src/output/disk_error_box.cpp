// The disk-error box: the drive and the device-error text the critical-error handler recorded,
// with Retry and Cancel, or Cancel alone when the request cannot be repeated.
#include "output/file_dialogs.h"
#include "output/option_box.h"
#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/text.h"

namespace {

// One text per DOS critical-error code, 22 characters each.
constexpr int device_error_count = 16;
constexpr const char* device_errors[device_error_count] = {
    "Write Protected Disk. ", "Unknown Disk Drive.   ", "Disk Drive not Ready. ", "Unknown Command.      ",
    "CRC Data Error.       ", "Data Length Error.    ", "Disk Seek Error.      ", "Unknown Medium Error. ",
    "Disk Sector Not Found.", "Printer Not Ready.    ", "Disk Write Error.     ", "Disk Read Error.      ",
    "General Disk Failure. ", "                      ", "                      ", "Invalid Disk Change.  ",
};
// Codes above 15 have no text of their own.
constexpr const char* no_device_error = "                      ";

constexpr int option_count = 2;
constexpr const char* options[option_count] = {" Retry the operation.  ", " Cancel the operation. "};
constexpr char hot_letters[option_count] = {'R', 'C'};
constexpr int16_t option_col = 8, first_option_row = 4;
constexpr int16_t retry = 0, cancel = 1;

}  // namespace

int16_t disk_error_box(int16_t cancel_only) {
  Window* w = shell_windows.error_box;
  beep();
  win_clear(w, nullptr, palette.white, palette.red, ' ');
  if (shell.crit_device & 0x8000) {
    win_puts(w, 4, 1, palette.white, palette.red, "An Unknown Error occurred:");
  } else {
    win_gotoxy(w, 3, 0);
    win_printf(w, palette.white, palette.red,
               "A Disk Error Occurred on Drive  %c:", 'A' + (shell.crit_device & 0xFF));
  }
  const unsigned code = shell.crit_code & 0xFF;
  win_puts(w, 6, 2, palette.white, palette.red,
           code < device_error_count ? device_errors[code] : no_device_error);
  const OptionBox box{.window = w,
                      .options = options,
                      .hot_letters = hot_letters,
                      .count = option_count,
                      .column = option_col,
                      .first_row = first_option_row,
                      .colour = static_cast<int16_t>(palette.red),
                      .escape_answer = cancel};
  // Cancel alone: the one line drawn, the one answer.
  return option_box_run(box, cancel_only ? cancel : retry, cancel_only != 0);
}
