// Display adapter detection and screen set-up: which adapter is active, the video state found
// at start, the screen geometry, the monochrome decision and the colour table, the text mode
// and the program's own character set, and the mode put back at exit.
//
// vid_init runs first and fills display_info, start_state and palette; start-up refuses
// without an EGA-class adapter; vid_load_charset sets mode 03h (07h on a monochrome EGA-class
// display) and loads the glyph table for the cell height; vid_restore sets the start mode
// again and gives the cursor its start shape. After vid_restore nothing may draw.
#pragma once

#include <cstdint>

struct DisplayInfo {
  int16_t ps2_video_bios;  // INT 10h 1A00h answered with AL = 1Ah
  int16_t vga_mcga_active;
  int16_t ega_present;
  int16_t ega_active;
  int16_t ega_class_active;  // start-up refuses when 0
  int16_t colour_switch;     // EGA information: BH = 0
  int16_t enhanced_display;  // colour_switch and CL = 3 or 9
  int16_t monochrome;        // start mode 07h or 0Fh
  uint16_t char_height;
  uint16_t screen_cols;
  uint16_t screen_rows;
  uint16_t page_length;
  uint8_t* video_memory;  // the text page all screen output writes to; null: none derived
  uint16_t cursor_shape;  // start line x 256 + end line; 0 = hidden
};

struct StartState {
  int16_t start_mode;  // -1: a mode without text page
  uint16_t start_cursor_top;
  uint16_t start_cursor_bottom;
};

// The sixteen colour names, valued for the display in use.
struct Palette {
  uint16_t black = 0, blue = 0, green = 0, cyan = 0, red = 0, magenta = 0, brown = 0, light_grey = 0;
  uint16_t dark_grey = 0, light_blue = 0, light_green = 0, light_cyan = 0, light_red = 0, light_magenta = 0,
           yellow = 0, white = 0;
};

extern DisplayInfo display_info;
extern StartState start_state;
extern Palette palette;

int16_t vid_init();
void vid_load_charset();
void vid_restore();

// The program's character set for a cell height of 8, 14 or 16 lines: 256 glyphs of `height`
// bytes from the top scan line, glyph c at c x height, bit 7 the leftmost pixel; null for any
// other height.
const uint8_t* charset_glyphs(int height);
