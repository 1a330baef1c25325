// The video BIOS (INT 10h) and the display adapter behind it.
//
// Principles of operation
// - One adapter is installed at boot (a VideoCard: what it answers to the display-combination
//   and EGA-information calls, its boot mode, its EGA control byte and cell height). The names
//   of the machine's --display option pick one of the cards below; the sim may build others.
// - The text pages are bytes of the PC's memory (B800h colour, B000h monochrome); the program
//   writes them directly. The BIOS keeps its state where a PC BIOS keeps it, in the BIOS data
//   area: mode 0049h, columns 004Ah, page length 004Ch, page start 004Eh, cursor places 0050h,
//   cursor end/start lines 0060h/0061h, page 0062h, rows-1 0084h, cell height 0085h, EGA
//   control 0087h.
// - A mode set clears the pages and brings back the adapter's own (ROM) font; a font load puts
//   the program's glyph table into character generator block 0, where the sim's screen image
//   finds it.
// - The faces read what the display shows through bios_video_view; the host terminal also
//   hears of every mode set, which is where it takes the terminal over and gives it back.
#pragma once

#include <cstdint>

struct VideoCard {
  const char* name = nullptr;   // the --display name
  bool combination = false;     // answers INT 10h 1A00h with AL = 1Ah
  uint8_t active_code = 0;      // BL of 1A00h
  uint8_t alternate_code = 0;   // BH of 1A00h
  bool ega_info = false;        // answers INT 10h 12h/BL=10h
  uint8_t info_bh = 0;          // 0 colour, 1 monochrome
  uint8_t info_bl = 0;          // memory size code
  uint8_t info_cl = 0;          // switch setting
  uint8_t boot_mode = 0;        // the mode the machine boots in
  uint8_t ega_control = 0;      // BIOS byte 0087h at boot
  uint8_t char_height = 0;      // BIOS word 0085h in text modes; 0: a BIOS that keeps none
  bool scan_lines_400 = false;  // takes 1202h (BL=30h): 400 lines, a 16-line cell
};

// The adapters of --display: vga, vga-mono, ega, ega-mono, mcga, cga, mda, none.
const VideoCard* video_card_named(const char* name);  // null for an unknown name

// Installs the card and runs its power-on mode set. pc_reset installs vga.
void bios_video_boot(const VideoCard* card);

// ---- INT 10h --------------------------------------------------------------------------------
void bios_video_set_mode(uint8_t mode);                                  // 00h, AL = mode
void bios_video_set_cursor_shape(uint16_t cx);                           // 01h, CH start, CL end
void bios_video_set_cursor_pos(uint8_t page, uint8_t row, uint8_t col);  // 02h, BH, DH, DL
void bios_video_get_cursor(uint8_t page, uint16_t* cx, uint16_t* dx);    // 03h: shape, place
void bios_video_select_page(uint8_t page);                               // 05h, AL = page
uint16_t bios_video_get_mode(uint8_t* page);                             // 0Fh: AH columns, AL mode; BH page
// 11h: 00h loads count glyphs of `height` bytes from `first` into block `block`; 03h selects
// the blocks (BL); 12h/BL=30h: 400 scan lines at the next mode set.
void bios_video_load_font(const uint8_t* table, uint16_t count, uint16_t first, uint8_t block,
                          uint8_t height);
void bios_video_font_blocks(uint8_t bl);
void bios_video_scan_lines(uint8_t bl);
// 1A00h: returns AL; BL, BH are written only when supported.
uint8_t bios_video_display_combination(uint8_t* bl, uint8_t* bh);
// 12h/BL=10h: the registers come in as the caller left them and are written only when the
// adapter answers (so an adapter without the call leaves BL at 10h).
void bios_video_ega_info(uint8_t* bh, uint8_t* bl, uint8_t* ch, uint8_t* cl);

// ---- what the display shows, for the faces ---------------------------------------------------
struct VideoView {
  uint16_t seg;     // segment of the video memory of the mode
  uint16_t offset;  // start of the visible page
  int cols, rows;   // text geometry
  bool text;        // a text mode
  bool mono;        // the monochrome look (mode 07h or 0Fh)
  bool cursor_visible;
  int cursor_col, cursor_row;
};
void bios_video_view(VideoView* v);
// The glyph table in block 0 when the program loaded one since the last mode set, else null
// (the adapter's ROM font).
const uint8_t* bios_video_font(int* height);

// Told after every mode set; font_dropped: a program font was in force until this mode set.
using video_mode_fn = void (*)(uint8_t mode, bool font_dropped);
void bios_video_on_mode_set(video_mode_fn fn);

// How a monochrome display shows an attribute byte.
struct MonoLook {
  bool blank;      // 00h, 08h, 80h, 88h: nothing shows
  bool reverse;    // 70h: dark on light
  bool bright;     // intensity bit
  bool underline;  // foreground 1
};
MonoLook bios_video_mono_look(uint8_t attr);
