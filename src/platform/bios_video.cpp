// The video BIOS (INT 10h) over the adapter installed at boot.
#include "platform/bios_video.h"

#include <cstring>

#include "platform/pc.h"

namespace {

// Adapter answers. Switch settings: 9 = enhanced colour display, 0Bh = monochrome display.
// A field left out is 0 or false: the card does not answer that call.
constexpr VideoCard cards[] = {
    {.name = "vga",
     .combination = true,
     .active_code = 0x08,
     .alternate_code = 0x00,
     .ega_info = true,
     .info_bh = 0,
     .info_bl = 0x03,
     .info_cl = 0x09,
     .boot_mode = 0x03,
     .ega_control = 0x60,
     .char_height = 16,
     .scan_lines_400 = true},
    {.name = "vga-mono",
     .combination = true,
     .active_code = 0x07,
     .alternate_code = 0x00,
     .ega_info = true,
     .info_bh = 1,
     .info_bl = 0x03,
     .info_cl = 0x0B,
     .boot_mode = 0x07,
     .ega_control = 0x60,
     .char_height = 16,
     .scan_lines_400 = true},
    {.name = "ega",
     .ega_info = true,
     .info_bh = 0,
     .info_bl = 0x03,
     .info_cl = 0x09,
     .boot_mode = 0x03,
     .ega_control = 0x60,
     .char_height = 14},
    {.name = "ega-mono",
     .ega_info = true,
     .info_bh = 1,
     .info_bl = 0x03,
     .info_cl = 0x0B,
     .boot_mode = 0x07,
     .ega_control = 0x60,
     .char_height = 14},
    {.name = "mcga",
     .combination = true,
     .active_code = 0x0C,
     .alternate_code = 0x00,
     .boot_mode = 0x03,
     .char_height = 16},
    {.name = "cga", .boot_mode = 0x03},
    {.name = "mda", .boot_mode = 0x07},
    {.name = "none", .boot_mode = 0x03},
};

// One row per video mode. A mode set copies cols and page_bytes into the BIOS data area, while seg
// and text are looked up again from the mode byte when a face asks for the view.
struct ModeGeometry {
  uint8_t mode;
  uint16_t seg;
  uint16_t cols;
  // Distance in bytes from one display page to the next; the page number times this gives the
  // visible page's start.
  uint16_t page_bytes;
  bool text;
};

// Numbers with no row here, such as 08h to 0Ch, make geometry() return null, and a mode set to one
// of them changes nothing.
constexpr ModeGeometry modes[] = {
    {.mode = 0x00, .seg = 0xB800, .cols = 40, .page_bytes = 0x0800, .text = true},
    {.mode = 0x01, .seg = 0xB800, .cols = 40, .page_bytes = 0x0800, .text = true},
    {.mode = 0x02, .seg = 0xB800, .cols = 80, .page_bytes = 0x1000, .text = true},
    {.mode = 0x03, .seg = 0xB800, .cols = 80, .page_bytes = 0x1000, .text = true},
    {.mode = 0x04, .seg = 0xB800, .cols = 40, .page_bytes = 0x4000, .text = false},
    {.mode = 0x05, .seg = 0xB800, .cols = 40, .page_bytes = 0x4000, .text = false},
    {.mode = 0x06, .seg = 0xB800, .cols = 80, .page_bytes = 0x4000, .text = false},
    {.mode = 0x07, .seg = 0xB000, .cols = 80, .page_bytes = 0x1000, .text = true},
    {.mode = 0x0D, .seg = 0xA000, .cols = 40, .page_bytes = 0x2000, .text = false},
    {.mode = 0x0E, .seg = 0xA000, .cols = 80, .page_bytes = 0x4000, .text = false},
    {.mode = 0x0F, .seg = 0xA000, .cols = 80, .page_bytes = 0x8000, .text = false},
    {.mode = 0x10, .seg = 0xA000, .cols = 80, .page_bytes = 0x8000, .text = false},
    {.mode = 0x11, .seg = 0xA000, .cols = 80, .page_bytes = 0xA000, .text = false},
    {.mode = 0x12, .seg = 0xA000, .cols = 80, .page_bytes = 0xA000, .text = false},
    {.mode = 0x13, .seg = 0xA000, .cols = 40, .page_bytes = 0x0000, .text = false},
};

constexpr int max_height = 32;

struct VideoBios {
  VideoCard card;
  bool lines_400;       // 1202h BL=30h seen
  uint8_t font_blocks;  // 1103h
  bool font_loaded;     // a program font in block 0 since the last mode set
  // Bytes per glyph, and so the stride of font: the glyph of character c starts at c *
  // font_height.
  int font_height;
  uint8_t font[256 * max_height];
};

VideoBios video;
video_mode_fn mode_hook = nullptr;  // the host terminal's, kept across resets
PcResetHook reset_hook{[] { video = {}; }};

const ModeGeometry* geometry(uint8_t mode) {
  for (const ModeGeometry& g : modes)
    if (g.mode == mode) return &g;
  return nullptr;
}

bool mono_mode(uint8_t mode) { return mode == 0x07 || mode == 0x0F; }

// Clears 32 KB from the mode's segment, which in text modes covers every page: mode 03h has eight
// of 1000h bytes. Text cells become a space (20h) with attribute 07h, since a zero attribute would
// hide whatever is later written without one.
void clear_pages(const ModeGeometry& g) {
  uint8_t* p = pc_far(g.seg, 0);
  for (unsigned i = 0; i < 0x8000; i += 2) {
    p[i] = g.text ? 0x20 : 0;
    p[i + 1] = g.text ? 0x07 : 0;
  }
}

}  // namespace

const VideoCard* video_card_named(const char* name) {
  for (const VideoCard& c : cards)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

void bios_video_boot(const VideoCard* card) {
  video = {};
  // A null card means the first table entry, vga; pc_bios_boot relies on this. The card must be
  // stored before the mode set below, which reads its cell height.
  video.card = card ? *card : cards[0];
  // The video BIOS's bytes of the data area start out as this card's BIOS leaves them.
  for (uint16_t off = 0x49; off <= 0x66; ++off) pc_pokeb(pc_bda_seg, off, 0);
  for (uint16_t off = 0x84; off <= 0x8A; ++off) pc_pokeb(pc_bda_seg, off, 0);
  // Has to follow the loop above, which zeroes 87h along with its neighbours.
  pc_pokeb(pc_bda_seg, 0x87, video.card.ega_control);
  const video_mode_fn hook = mode_hook;
  mode_hook = nullptr;  // the power-on mode set is the machine's, not the program's
  bios_video_set_mode(video.card.boot_mode);
  mode_hook = hook;
}

void bios_video_set_mode(uint8_t mode) {
  // Bit 7 asks for video memory to be kept and is not part of the mode number: 83h sets mode 03h
  // without the clear.
  const ModeGeometry* g = geometry(mode & 0x7F);
  if (!g) return;  // a mode the adapter does not have: the BIOS does nothing
  const bool mono = mono_mode(g->mode);
  pc_pokeb(pc_bda_seg, 0x49, g->mode);
  pc_pokew(pc_bda_seg, 0x4A, g->cols);
  pc_pokew(pc_bda_seg, 0x4C, g->page_bytes);
  pc_pokew(pc_bda_seg, 0x4E, 0);
  // Cursor places of eight pages, two bytes each, all back to the top left.
  for (uint16_t off = 0x50; off < 0x60; ++off) pc_pokeb(pc_bda_seg, off, 0);
  pc_pokeb(pc_bda_seg, 0x60, mono ? 0x0C : 0x07);  // end line
  pc_pokeb(pc_bda_seg, 0x61, mono ? 0x0B : 0x06);  // start line
  pc_pokeb(pc_bda_seg, 0x62, 0);
  pc_pokew(pc_bda_seg, 0x63, mono ? 0x3B4 : 0x3D4);
  // Rows minus one; bios_video_view adds the one back and reports 25.
  pc_pokeb(pc_bda_seg, 0x84, 24);
  // A card with no cell height leaves the word at 85h as it was. The 400-line choice is applied
  // here, so calling bios_video_scan_lines alone does not alter the current mode.
  if (video.card.char_height) {
    const uint16_t h = video.lines_400 ? 16 : video.card.char_height;
    pc_pokew(pc_bda_seg, 0x85, h);
  }
  if (!(mode & 0x80)) clear_pages(*g);
  // Kept before the flag is cleared, so that the hook can be told a program font has just gone out
  // of force.
  const bool dropped = video.font_loaded;
  video.font_loaded = false;
  video.font_blocks = 0;
  // Called last, when the data area and the pages already describe the new mode. The hook gets the
  // mode number without bit 7.
  if (mode_hook) mode_hook(g->mode, dropped);
}

void bios_video_set_cursor_shape(uint16_t cx) {
  pc_pokeb(pc_bda_seg, 0x60, static_cast<uint8_t>(cx));
  pc_pokeb(pc_bda_seg, 0x61, static_cast<uint8_t>(cx >> 8));
}

// Each page keeps its own cursor, column in the low byte and row in the high one, so a word read
// gives DX directly. Page 2 uses 54h and 55h. Pages above 7 would run into the cursor shape bytes
// at 60h and are ignored.
void bios_video_set_cursor_pos(uint8_t page, uint8_t row, uint8_t col) {
  if (page > 7) return;
  pc_pokeb(pc_bda_seg, static_cast<uint16_t>(0x50 + 2 * page), col);
  pc_pokeb(pc_bda_seg, static_cast<uint16_t>(0x51 + 2 * page), row);
}

void bios_video_get_cursor(uint8_t page, uint16_t* cx, uint16_t* dx) {
  *cx = static_cast<uint16_t>(pc_peekb(pc_bda_seg, 0x61) << 8 | pc_peekb(pc_bda_seg, 0x60));
  *dx = page > 7 ? 0 : pc_peekw(pc_bda_seg, static_cast<uint16_t>(0x50 + 2 * page));
}

void bios_video_select_page(uint8_t page) {
  if (page > 7) return;
  pc_pokeb(pc_bda_seg, 0x62, page);
  // In mode 03h, page 3 starts at 3 * 1000h = 3000h.
  pc_pokew(pc_bda_seg, 0x4E, static_cast<uint16_t>(page * pc_peekw(pc_bda_seg, 0x4C)));
}

// In mode 03h with 80 columns the result is 5003h.
uint16_t bios_video_get_mode(uint8_t* page) {
  *page = pc_peekb(pc_bda_seg, 0x62);
  return static_cast<uint16_t>(pc_peekb(pc_bda_seg, 0x4A) << 8 | pc_peekb(pc_bda_seg, 0x49));
}

void bios_video_load_font(const uint8_t* table, uint16_t count, uint16_t first, uint8_t block,
                          uint8_t height) {
  // Only block 0 is kept: it is the one the program loads and the one shown.
  if (block != 0 || height == 0 || height > max_height) return;
  // Glyphs are packed at the font's height, so a new height would make the old ones unreadable and
  // they are wiped. At the same height, a load replaces just its own range and the other glyphs
  // stay.
  if (video.font_height != height) std::memset(video.font, 0, sizeof video.font);
  video.font_height = height;
  // Stops at character 255 whatever the count: first 128 with count 256 copies 128 glyphs.
  for (uint32_t i = 0; i < count && first + i < 256; ++i)
    std::memcpy(&video.font[(first + i) * height], &table[i * height], height);
  video.font_loaded = true;
}

void bios_video_font_blocks(uint8_t bl) { video.font_blocks = bl; }

void bios_video_scan_lines(uint8_t bl) {
  if (!video.card.scan_lines_400) return;
  // Other values of BL leave the setting alone.
  if (bl == 0x30) video.lines_400 = true;
  if (bl == 0x31 || bl == 0x32) video.lines_400 = false;
}

uint8_t bios_video_display_combination(uint8_t* bl, uint8_t* bh) {
  if (!video.card.combination) return 0x00;
  *bl = video.card.active_code;
  *bh = video.card.alternate_code;
  return 0x1A;
}

void bios_video_ega_info(uint8_t* bh, uint8_t* bl, uint8_t* ch, uint8_t* cl) {
  if (!video.card.ega_info) return;
  *bh = video.card.info_bh;
  *bl = video.card.info_bl;
  *ch = 0;  // feature bits
  *cl = video.card.info_cl;
}

// Reads the BIOS data area rather than private state, so values the program pokes there directly
// show up as well. A mode byte without a table row gives segment B800h and counts as not text.
void bios_video_view(VideoView* v) {
  const uint8_t mode = pc_peekb(pc_bda_seg, 0x49);
  const ModeGeometry* g = geometry(mode);
  v->seg = g ? g->seg : 0xB800;
  v->offset = pc_peekw(pc_bda_seg, 0x4E);
  v->cols = pc_peekw(pc_bda_seg, 0x4A);
  v->rows = pc_peekb(pc_bda_seg, 0x84) + 1;
  v->text = g && g->text;
  v->mono = mono_mode(mode);
  const uint8_t start = pc_peekb(pc_bda_seg, 0x61);
  v->cursor_visible = !(start & 0x20);
  // The page byte may hold anything the program wrote; masking it to 0 to 7 keeps the two reads
  // below within the cursor places.
  const uint8_t page = pc_peekb(pc_bda_seg, 0x62);
  v->cursor_col = pc_peekb(pc_bda_seg, static_cast<uint16_t>(0x50 + 2 * (page & 7)));
  v->cursor_row = pc_peekb(pc_bda_seg, static_cast<uint16_t>(0x51 + 2 * (page & 7)));
}

// When null is returned, *height is left unwritten. The pointer is to the live table, so a later
// font load changes what it shows.
const uint8_t* bios_video_font(int* height) {
  if (!video.font_loaded) return nullptr;
  *height = video.font_height;
  return video.font;
}

// There is one hook: a new one replaces the last, and null turns the notice off.
void bios_video_on_mode_set(video_mode_fn fn) { mode_hook = fn; }

// The 77h mask ignores blink (80h) and intensity (08h), so 78h is both reverse and bright.
// Attribute 09h gives a bright underline, and 07h sets none of the four.
MonoLook bios_video_mono_look(uint8_t attr) {
  MonoLook m{};
  m.blank = (attr & 0x77) == 0x00;
  m.reverse = (attr & 0x77) == 0x70;
  m.bright = (attr & 0x08) != 0;
  m.underline = !m.reverse && (attr & 0x07) == 0x01;
  return m;
}
