// The pull-downs and pop-up windows that start-up builds once and every command reuses. Each
// pop-up's size and frame colours stand once, in the table of shell_windows.cpp; the
// pull-downs are made by the shell's start-up from their menu definitions.
#pragma once

#include <cstdint>

struct Window;

struct ShellWindows {
  Window* exit_menu = nullptr;       // Exit pull-down
  Window* utilities_menu = nullptr;  // Utilities pull-down
  Window* copy_menu = nullptr;       // CopyDisplay pull-down
  Window* setup = nullptr;           // System Setup
  Window* status_list = nullptr;     // Copy Display's list of captures
  Window* path_entry = nullptr;      // Setup's data path entry
  Window* error_box = nullptr;       // the disk-error box and the other red boxes
  Window* message = nullptr;         // the file name entry, the About box
  Window* file_exists = nullptr;     // the file-exists box
};

extern ShellWindows shell_windows;

// The six pop-up windows, each framed, in table order; -1 at the first that cannot be made.
int16_t popups_create();

// Shows a pull-down below the bar at column, on level 1, runs it and takes it off again: the
// entry chosen, or -1 (menu_last_key tells Escape from the arrow keys that leave it).
int16_t pulldown_run(Window* menu, int16_t column);
