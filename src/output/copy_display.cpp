// The Copy Display command: the pull-down, the port and cable checks, the status list and one
// copy of the calculator's screen for every F1 or C until ESC.
#include "output/copy_display.h"

#include <cstring>

#include "link/capture.h"
#include "link/serial.h"
#include "link/ticks.h"
#include "output/file_dialogs.h"
#include "output/picture_file.h"
#include "output/printer.h"
#include "platform/pc.h"
#include "shell/bars.h"
#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/menu.h"
#include "ui/stack.h"
#include "ui/text.h"

namespace {

// Status list columns (client positions) and its last text row.
constexpr int16_t name_col = 4, type_col = 13, status_col = 21;
constexpr int16_t last_list_row = 16;
constexpr const char* list_header = "Name     Type    Status";

constexpr uint16_t key_c = 'C';

struct CopyState {
  int16_t kind;   // the chosen OutputKind
  uint16_t row;   // list row of the next capture
  char name[14];  // "COPYDISP", or the typed name and its extension
  StatusCode status;
  bool done;
};
CopyState copy;
PcResetHook reset_hook{[] { copy = {}; }};

void list_text(int16_t column, const char* text) {
  Window* w = shell_windows.status_list;
  win_gotoxy(w, column, static_cast<int16_t>(copy.row));
  win_cputs(w, palette.light_grey, palette.blue, text);
}

StatusCode print_picture(const OutputKindRow& kind) {
  while (prn_ready() != prn_ready_status) {
    if (printer_not_ready_box() == -1) return -10;
  }
  list_text(status_col, "Printing ");
  return kind.write({.printer_type = settings.printer_type});
}

StatusCode store_picture(const OutputKindRow& kind) {
  if (ask_filename(copy.name) != 0) return 15;
  const int16_t row = static_cast<int16_t>(copy.row);
  status_name_update(copy.name, row);
  list_text(status_col, "Storing  ");
  std::strcat(copy.name, kind.extension);
  return kind.write({.name = copy.name, .row = row});
}

void copy_once() {
  std::strcpy(copy.name, "COPYDISP");
  if (copy.row > last_list_row) {
    // The list shows the last 17 captures, newest at the bottom.
    win_scroll(shell_windows.status_list, 1, palette.light_grey, palette.blue);
    copy.row = last_list_row;
  }
  list_text(name_col, copy.name);
  const OutputKindRow& kind = output_kinds[copy.kind];
  list_text(type_col, kind.type_name);
  list_text(status_col, "Receiving");
  rx_reset();
  esc_watch_on();
  copy.status = capture_screen();
  esc_watch_off();
  if (copy.status == 0) copy.status = output_is_print(copy.kind) ? print_picture(kind) : store_picture(kind);
  list_text(status_col, status_text_of(copy.status));
  ++copy.row;
  rx_reset();
  link_pause();
}

}  // namespace

uint16_t copy_display() {
  const int16_t choice = pulldown_run(shell_windows.copy_menu, 12);
  if (menu_last_key == key_left || menu_last_key == key_right) return menu_last_key;
  if (choice < 0) return 0;
  if (!shell.port_open) {
    port_unavailable_box(settings.port);
    return 0;
  }
  if (com_cable_ok() != 0) {
    cable_box();
    return 0;
  }
  copy = {};
  copy.kind = choice;
  copy_bar(copy.kind);
  Window* list = shell_windows.status_list;
  win_clear(list, nullptr, palette.light_grey, palette.blue, ' ');
  win_puts(list, 5, 0, palette.white, palette.blue, list_header);
  win_show(list, 20, 6, 1);
  while (!copy.done) {
    kbd_flush();
    uint16_t scan = 0, ch = 0;
    kbd_getkey(&scan, &ch);
    const uint16_t key = kbd_keycode(scan, ch);
    if (key == keycode_escape)
      copy.done = true;
    else if (key == key_c || key == key_f1)
      copy_once();
  }
  win_hide(list);
  main_bar_draw();
  return 0;
}
