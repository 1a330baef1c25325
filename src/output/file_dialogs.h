// The dialogs of storing a picture as a file: the name box, the file-exists choice, the
// disk-error box, and the Name column of the status list.
//
// Each box fills a window made once at start-up (shell_windows), shows it at column 20, row 14
// on level 1, flushes typed-ahead keys, reads keys until answered and takes the window off the
// screen again. Keys a box does not know are ignored; letters are folded to upper case. Fixed
// texts are written at buffer positions (frame cells included); the name field and the lines
// written at the text cursor use client positions.
#pragma once

#include <cstdint>

constexpr int filename_chars = 8;  // the base name: no directory, no extension

// The file-exists choices, in the order of the box's lines.
constexpr int16_t exists_overwrite = 0;
constexpr int16_t exists_rename = 1;
constexpr int16_t exists_skip = 2;
constexpr int16_t exists_exit = 3;

// 0 with 1 to 8 upper-case characters and a NUL in dest (9 bytes at least); -1 on Escape,
// dest unchanged (or empty after an Enter on an empty field).
int16_t ask_filename(char* dest);
// The choice 0 to 3; the box opens on the previous answer (OVERWRITE the first time).
int16_t file_exists_box(const char* name);
// 0 Retry, 1 Cancel; with cancel_only set it offers Cancel alone and always gives 1. The drive
// and the device-error text come from the critical-error record of the shell.
int16_t disk_error_box(int16_t cancel_only);
// Writes name into the Name column of the status list's row; 0.
int16_t status_name_update(const char* name, int16_t row);
