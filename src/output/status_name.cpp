// The Name column of one line of the Copy Display status list.
#include "output/file_dialogs.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/text.h"

int16_t status_name_update(const char* name, int16_t row) {
  Window* w = shell_windows.status_list;
  win_gotoxy(w, 4, row);
  win_cputs(w, palette.light_grey, palette.blue, "        ");
  win_gotoxy(w, 4, row);
  win_cputs(w, palette.light_grey, palette.blue, name);
  return 0;
}
