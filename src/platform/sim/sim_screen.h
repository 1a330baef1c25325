// The sim's display: any adapter of the machine's --display option (or one a test builds), and
// the screen as a test sees it: the visible text page as 25 lines of characters with their
// attributes, and an image of it drawn with the glyph table the program loaded.
#pragma once

#include <cstdint>

#include "platform/bios_video.h"

// Installs an adapter after sim_boot (which installs vga): false for an unknown name.
bool sim_display(const char* name);
void sim_display_card(const VideoCard& card);

uint8_t sim_screen_char(int col, int row);
uint8_t sim_screen_attr(int col, int row);
uint16_t sim_screen_cell(int col, int row);  // attribute x 256 + character
// The characters of one row, NUL-terminated (out holds at least cols + 1 bytes).
void sim_screen_line(int row, char* out);

// PNG: 8 pixels per column, one pixel per scan line of the loaded glyph table (16 lines with
// the adapter's own font, drawn as outlined boxes); 0, or -1 when the file cannot be written.
int sim_screen_png(const char* path);
