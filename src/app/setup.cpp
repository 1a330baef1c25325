// System Setup: the settings on screen and the eight options that change them at once (port,
// printer type, data directory). Nothing is written to disk here; cfg_save does that at exit.
#include <cstring>

#include "app/app.h"
#include "link/serial.h"
#include "output/copy_display.h"
#include "platform/dos.h"
#include "shell/bars.h"
#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/stack.h"
#include "ui/text.h"

namespace {

// The order of the table matters: activate derives the port and printer type from the index, and
// draw_option derives the row. hot_column is an index into text and also the letter's offset on
// screen.
struct Option {
  const char* text;  // 33 characters
  int16_t hot_column;
  uint16_t key;  // the KeyCode that picks it
};

constexpr Option options[] = {
    {"  Use Serial Port COM1           ", 21, '1'}, {"  Use Serial Port COM2           ", 21, '2'},
    {"  Use Serial Port COM3           ", 21, '3'}, {"  Use Serial Port COM4           ", 21, '4'},
    {"  Printer is EPSON Compatible    ", 13, 'E'}, {"  Printer is LASERJET Compatible ", 13, 'L'},
    {"  Modify Data Directory Pathname ", 24, 'P'}, {"  Exit SETUP Utility             ", 3, 'X'},
};
constexpr int16_t option_count = sizeof options / sizeof options[0];
constexpr int16_t option_exit = 7;
constexpr int16_t option_path = 6;
constexpr int16_t option_column = 6;
constexpr int16_t option_row = 10;

// Both names are 8 characters wide, so EPSON overwrites all of LASERJET.
constexpr const char* printer_names[] = {"EPSON   ", "LASERJET"};

constexpr char blanks_68[] = "                                                                    ";
static_assert(sizeof blanks_68 - 1 == 68);

int16_t grey() { return static_cast<int16_t>(palette.light_grey); }
int16_t blue() { return static_cast<int16_t>(palette.blue); }
int16_t white() { return static_cast<int16_t>(palette.white); }

Window* win() { return shell_windows.setup; }

// A cursor write at window coordinates (frame included), as the layout gives them.
void print_at(int16_t column, int16_t row) { win_gotoxy(win(), column - 1, row - 1); }

// Draws the whole row, picking out the hot letter only when the option is not highlighted. For
// COM1, i = 0 gives row 10, and hot column 21 puts the digit at window column 27.
void draw_option(int16_t i, bool highlighted) {
  const Option& o = options[i];
  const int16_t row = static_cast<int16_t>(option_row + i);
  if (highlighted) {
    win_puts(win(), option_column, row, blue(), grey(), o.text);
    return;
  }
  win_puts(win(), option_column, row, grey(), blue(), o.text);
  win_putca(win(), static_cast<int16_t>(option_column + o.hot_column), row, blue(), grey(),
            static_cast<uint8_t>(o.text[o.hot_column]));
}

void draw_port() {
  print_at(22, 3);
  win_printf(win(), white(), blue(), "COM%d", settings.port);
}

void draw_printer() {
  print_at(22, 4);
  win_printf(win(), white(), blue(), "%s", printer_names[settings.printer_type & 1]);
}

void draw_data_dir() {
  print_at(7, 7);
  win_printf(win(), white(), blue(), "%s", settings.data_dir);
}

void draw_screen() {
  win_clear(win(), nullptr, grey(), blue(), ' ');
  win_puts(win(), 4, 1, grey(), blue(), "Your Settings:");
  win_puts(win(), 6, 3, grey(), blue(), "Serial Port:");
  draw_port();
  win_puts(win(), 6, 4, grey(), blue(), "Printer Type:");
  draw_printer();
  win_puts(win(), 6, 6, grey(), blue(), "Data Directory:");
  draw_data_dir();
  win_puts(win(), 6, 9, white(), blue(), "---------Setup Options-----------");
  for (int16_t i = 0; i < option_count; ++i) draw_option(i, i == 0);
}

// A new port is opened at once; one that fails is reported and the old one opened again.
void use_port(int16_t port) {
  // The open port is closed before the new one is tried, even when the same port is picked again.
  if (shell.port_open) {
    com_close();
    shell.port_open = 0;
  }
  if (com_open(port) == 0) {
    settings.port = port;
    shell.port_open = 1;
    draw_port();
    return;
  }
  port_unavailable_box(port);
  // settings.port still holds the old number here. If that port fails too, port_open stays 0, so
  // the stop steps do not try to close it.
  if (com_open(settings.port) == 0) shell.port_open = 1;
}

// The entered directory becomes the current one, on its drive, in DOS's own form.
void change_data_dir() {
  // A working copy, so Escape or a failed directory change leaves settings.data_dir as it was.
  char path[67];
  std::memcpy(path, settings.data_dir, sizeof path);
  if (path_entry_box(path) != 0) return;
  if (dos_chdir(path).carry) {
    path_missing_box();
    return;
  }
  // Changing the directory on another drive does not make that drive current, so it is selected
  // separately. D:\X entered while C is current selects drive number 3, counting from A as 0.
  if (path[1] == ':' && static_cast<uint8_t>(path[0]) != shell.current_drive) {
    dos_select_drive(static_cast<uint8_t>(path[0] - 'A'));
    shell.current_drive = static_cast<uint8_t>(path[0]);
  }
  shell_get_dir(settings.data_dir);
  // The new path may be shorter than the old one, so the row is wiped first. The blanks cover
  // columns 7 to 74, more than the 66 characters a 67-byte path can hold.
  win_puts(win(), 7, 7, grey(), blue(), blanks_68);
  draw_data_dir();
}

// Returns true when Setup ends.
bool activate(int16_t i) {
  // Indexes 0 to 3 become ports 1 to 4, and 4 and 5 become printer types 0 and 1: picking
  // LASERJET, index 5, stores 1. Index 7 changes nothing and only ends Setup.
  if (i <= 3)
    use_port(static_cast<int16_t>(i + 1));
  else if (i <= 5) {
    settings.printer_type = static_cast<int16_t>(i - 4);
    draw_printer();
  } else if (i == option_path) {
    change_data_dir();
  }
  return i == option_exit;
}

}  // namespace

// Each key first sets move_to, act or done; the redraw and then the action follow. A hot key
// therefore highlights its option before running it, while Enter runs the one already highlighted.
// Escape leaves without undoing changes made so far.
void system_setup() {
  setup_bar_draw();
  draw_screen();
  win_show(win(), 0, 6, 1);
  // Has to match draw_screen, which draws option 0 highlighted.
  int16_t highlight = 0;
  bool done = false;
  while (!done) {
    kbd_flush();
    uint16_t scan = 0, character = 0;
    kbd_getkey(&scan, &character);
    const uint16_t keycode = kbd_keycode(scan, character);
    int16_t move_to = -1;
    bool act = false;
    if (keycode == key_up) {
      // The highlight wraps at both ends: Up from option 0 goes to 7, and Down from 7 goes to 0.
      move_to = highlight == 0 ? option_count - 1 : static_cast<int16_t>(highlight - 1);
    } else if (keycode == key_down) {
      move_to = highlight == option_count - 1 ? 0 : static_cast<int16_t>(highlight + 1);
    } else if (keycode == keycode_enter) {
      act = true;
    } else if (keycode == keycode_escape) {
      done = true;
    } else {
      for (int16_t i = 0; i < option_count; ++i)
        if (options[i].key == keycode) move_to = i, act = true;
    }
    if (move_to >= 0) {
      draw_option(highlight, false);
      highlight = move_to;
      draw_option(highlight, true);
    }
    if (act && activate(highlight)) done = true;
  }
  win_hide(win());
  main_bar_draw();
}
