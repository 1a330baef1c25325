// Display adapter detection, the start state and geometry, the colour table, the text mode and
// character set, and the restore at exit.
#include "ui/display.h"

#include "platform/bios_video.h"
#include "platform/pc.h"
#include "ui/kbd.h"

DisplayInfo display_info;
StartState start_state;
Palette palette;

namespace {

PcResetHook reset_hook{[] {
  display_info = {};
  start_state = {};
  palette = {};
}};

// Colour value on a colour display, and when monochrome; in the order of Palette.
constexpr uint16_t colour_table[16][2] = {
    {0, 0}, {1, 0}, {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 7},
    {8, 7}, {9, 7}, {10, 7}, {11, 7}, {12, 7}, {13, 7}, {14, 7}, {15, 15},
};

// What a display combination code means as the active (BL) and as the alternate (BH) display.
void apply_active_code(uint8_t code) {
  switch (code) {
    case 0x04:
    case 0x05:  // EGA
      display_info.ega_present = 1;
      display_info.ega_active = 1;
      break;
    case 0x07:
    case 0x08:
    case 0x0A:
    case 0x0B:
    case 0x0C:  // VGA, MCGA
      display_info.vga_mcga_active = 1;
      break;
    default: break;  // no display, MDA, CGA, PGC, unknown: not EGA-class
  }
}

void apply_alternate_code(uint8_t code) {
  switch (code) {
    case 0x04:
    case 0x05:
      display_info.ega_present = 1;
      display_info.ega_active = 0;
      break;
    case 0x07:
    case 0x08:
    case 0x0A:
    case 0x0B:
    case 0x0C: display_info.vga_mcga_active = 0; break;
    default: break;
  }
}

void detect_adapter() {
  DisplayInfo& d = display_info;
  d.vga_mcga_active = 0;
  d.ega_present = 0;
  d.ega_active = 0;
  uint8_t bh = 0, bl = 0, ch = 0, cl = 0;                  // the registers as each call leaves them
  if (bios_video_display_combination(&bl, &bh) == 0x1A) {  // INT 10h 1A00h
    d.ps2_video_bios = 1;
    apply_active_code(bl);
    apply_alternate_code(bh);
  } else {
    d.ps2_video_bios = 0;
    d.vga_mcga_active = 0;
  }
  bl = 0x10;
  bios_video_ega_info(&bh, &bl, &ch, &cl);  // INT 10h 12h, BL=10h
  if (bl == 0x10)
    d.ega_present = 0;
  else if (!d.ps2_video_bios)
    d.ega_present = 1;
  if (d.ega_present || d.ps2_video_bios) {
    d.colour_switch = bh == 0;
    d.enhanced_display = d.colour_switch && (cl == 3 || cl == 9);
    if (pc_peekb(pc_bda_seg, 0x87) & 0x08)
      d.ega_active = 0;
    else if (!d.vga_mcga_active)
      d.ega_active = 1;
  }
  d.ega_class_active = d.vga_mcga_active || d.ega_active;
}

// INT 10h 0Fh, then page 0 (0500h); derives video_memory from the mode. -1 for a mode
// without a text page address.
int16_t query_mode() {
  uint8_t page = 0;
  const uint8_t mode = static_cast<uint8_t>(bios_video_get_mode(&page));
  bios_video_select_page(0);
  uint16_t seg = 0;
  if (mode <= 0x06)
    seg = 0xB800;
  else if (mode <= 0x0A)
    seg = 0xB000;
  else if (mode <= 0x13)
    seg = 0xA000;
  else
    return -1;
  display_info.video_memory = pc_far(seg, 0);
  return mode;
}

void set_text_mode(uint8_t mode) {
  bios_video_set_mode(mode);  // INT 10h 00h
  bios_video_select_page(0);  // INT 10h 0500h
}

void load_glyphs(int height) {
  const uint8_t* table = charset_glyphs(height);
  if (!table) return;                                                    // the adapter's own set stays
  bios_video_load_font(table, 256, 0, 0, static_cast<uint8_t>(height));  // INT 10h 1100h
  bios_video_font_blocks(0x00);                                          // INT 10h 1103h
}

}  // namespace

int16_t vid_init() {
  detect_adapter();
  DisplayInfo& d = display_info;
  start_state.start_mode = query_mode();
  start_state.start_cursor_top = pc_peekb(pc_bda_seg, 0x61);
  start_state.start_cursor_bottom = pc_peekb(pc_bda_seg, 0x60);
  d.page_length = pc_peekw(pc_bda_seg, 0x4C);
  d.screen_cols = pc_peekw(pc_bda_seg, 0x4A);
  d.screen_rows = d.screen_cols ? static_cast<uint16_t>(d.page_length / (2u * d.screen_cols)) : 0;
  d.cursor_shape = cursor_get_shape();
  d.monochrome = start_state.start_mode == 0x07 || start_state.start_mode == 0x0F;
  d.char_height = pc_peekw(pc_bda_seg, 0x85);
  const int column = d.monochrome ? 1 : 0;
  const auto c = [column](int i) { return colour_table[i][column]; };
  palette = {.black = c(0),
             .blue = c(1),
             .green = c(2),
             .cyan = c(3),
             .red = c(4),
             .magenta = c(5),
             .brown = c(6),
             .light_grey = c(7),
             .dark_grey = c(8),
             .light_blue = c(9),
             .light_green = c(10),
             .light_cyan = c(11),
             .light_red = c(12),
             .light_magenta = c(13),
             .yellow = c(14),
             .white = c(15)};
  return start_state.start_mode;
}

void vid_load_charset() {
  const DisplayInfo& d = display_info;
  const uint8_t mode = (d.colour_switch || d.enhanced_display) ? 0x03 : 0x07;
  set_text_mode(mode);
  load_glyphs(d.char_height);
  if (static_cast<int16_t>(d.char_height) > 16) {
    bios_video_scan_lines(0x30);  // INT 10h 1202h: 400 lines at the next mode set
    set_text_mode(mode);
    load_glyphs(16);
  }
}

void vid_restore() {
  bios_video_select_page(0);
  bios_video_set_mode(static_cast<uint8_t>(start_state.start_mode));
  cursor_set_shape(start_state.start_cursor_top, start_state.start_cursor_bottom);
}
