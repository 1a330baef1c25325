// The pull-downs and pop-up windows that start-up builds once and every command reuses.
// A leaf of app/ that the output module may include.
#pragma once

struct Window;

struct ShellWindows {
  Window* exit_menu;       // Exit pull-down
  Window* utilities_menu;  // Utilities pull-down
  Window* copy_menu;       // CopyDisplay pull-down
  Window* setup;           // 80 x 19, yellow on blue
  Window* status_list;     // 40 x 19, yellow on blue
  Window* path_entry;      // 70 x 7, white on blue
  Window* error_box;       // 40 x 7, white on red
  Window* message;         // 40 x 7, white on blue
  Window* file_exists;     // 40 x 8, white on blue
};

extern ShellWindows shell_windows;
