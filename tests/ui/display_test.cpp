// Adapter detection, start state, colour table, text mode and character set, restore.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/bios_video.h"
#include "platform/pc.h"
#include "ui/stack.h"
#include "ui_fixture.h"

namespace {

// The tests boot a simulated PC with a chosen video adapter, run the display start-up and compare
// the detected adapter, geometry, palette and cursor with tabled values. Some go on to load the
// character set or restore the start state, with a mode-set hook reporting into one shared counter
// that must be cleared before the hook goes in. Others check the glyph tables themselves, byte by
// byte. The last ones draw the simulated screen into a PNG in the working directory, read sizes or
// pixels back and delete it.
struct ModeSets {
  int count;
  uint8_t last_mode;
};
// Lives at file level because the hook gets only the mode and a flag, with no argument through
// which a test could hand it a counter.
ModeSets mode_sets;
void count_mode_set(uint8_t mode, bool) {
  ++mode_sets.count;
  mode_sets.last_mode = mode;
}

// Returns a copy, so the variants below can change single fields without altering the named card.
// The name must be one that video_card_named knows.
VideoCard card_like(const char* name) { return *video_card_named(name); }

// The last three fields are compared only when ega_class_active is nonzero; in the other rows
// their zeros are placeholders.
struct AdapterCase {
  const char* what;
  VideoCard card;
  int16_t ega_class_active;
  int16_t monochrome;
  uint16_t char_height;
  uint8_t text_mode;   // set by vid_load_charset
  int font_height;     // of the glyph table loaded; 0: none
  int mode_set_count;  // by vid_load_charset
};

// Differs from the plain ega-mono row in this one field, yet the expected ega_class_active drops
// from 1 to 0, while monochrome and the 14-line cell height stay as they were.
VideoCard ega_inactive_mda_active() {
  VideoCard c = card_like("ega-mono");
  c.ega_control = 0x68;  // bit 3: the EGA is not the active adapter
  return c;
}

VideoCard vga_alternate_mda_active() {
  VideoCard c = card_like("vga");
  c.active_code = 0x01;     // a monochrome adapter is active
  c.alternate_code = 0x08;  // the VGA is the alternate
  c.ega_control = 0x68;
  c.boot_mode = 0x07;
  return c;
}

// No glyph table has 19 lines. The row expects the 16-line set all the same, at the price of a
// second mode set.
VideoCard tall_cells() {
  VideoCard c = card_like("vga");
  c.char_height = 19;
  return c;
}

// Unlike 19, a height of 12 gets no replacement set: the row expects one mode set and no loaded
// font.
VideoCard odd_cells() {
  VideoCard c = card_like("vga");
  c.char_height = 12;
  return c;
}

const AdapterCase cases[] = {
    {"vga", card_like("vga"), 1, 0, 16, 0x03, 16, 1},
    {"mcga", card_like("mcga"), 1, 0, 16, 0x03, 16, 1},
    {"ega, enhanced colour display", card_like("ega"), 1, 0, 14, 0x03, 14, 1},
    {"ega reporting monochrome", card_like("ega-mono"), 1, 1, 14, 0x07, 14, 1},
    {"vga-mono", card_like("vga-mono"), 1, 1, 16, 0x07, 16, 1},
    {"cga", card_like("cga"), 0, 0, 0, 0, 0, 0},
    {"mda", card_like("mda"), 0, 1, 0, 0, 0, 0},
    {"none", card_like("none"), 0, 0, 0, 0, 0, 0},
    {"ega inactive, mda active", ega_inactive_mda_active(), 0, 1, 14, 0, 0, 0},
    {"vga alternate, mda active", vga_alternate_mda_active(), 0, 1, 16, 0, 0, 0},
    {"cell height 19", tall_cells(), 1, 0, 19, 0x03, 16, 2},
    {"cell height 12", odd_cells(), 1, 0, 12, 0x03, 0, 1},
};

TEST(Display, AdapterAnswersDecideTheSetUp) {
  for (const AdapterCase& c : cases) {
    SCOPED_TRACE(c.what);
    sim_boot();
    sim_display_card(c.card);
    vid_init();
    EXPECT_EQ(display_info.ega_class_active, c.ega_class_active);
    EXPECT_EQ(display_info.monochrome, c.monochrome);
    EXPECT_EQ(display_info.char_height, c.char_height);
    if (!c.ega_class_active) continue;  // start-up refuses here
    // Cleared after vid_init, so that only the mode sets of vid_load_charset are counted.
    mode_sets = {};
    bios_video_on_mode_set(count_mode_set);
    vid_load_charset();
    // The hook comes off before the first check, so no early exit from the test can leave it
    // installed for later boots.
    bios_video_on_mode_set(nullptr);
    EXPECT_EQ(mode_sets.count, c.mode_set_count);
    EXPECT_EQ(mode_sets.last_mode, c.text_mode);
    int height = 0;
    const uint8_t* font = bios_video_font(&height);
    if (c.font_height == 0) {
      EXPECT_EQ(font, nullptr);
      continue;
    }
    // A null font must end the test here, because the memcmp below reads through the pointer.
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(height, c.font_height);
    // A set is 256 glyphs of one byte per scan line, so the 16-line set compares 4096 bytes and
    // the 14-line set 3584.
    EXPECT_EQ(0, memcmp(font, charset_glyphs(c.font_height), 256u * c.font_height));
  }
}

TEST(Display, EnhancedDisplayNeedsColourAndSwitch9) {
  sim_boot();
  sim_display("ega");
  vid_init();
  EXPECT_EQ(display_info.ps2_video_bios, 0);
  EXPECT_EQ(display_info.ega_present, 1);
  EXPECT_EQ(display_info.ega_active, 1);
  EXPECT_EQ(display_info.colour_switch, 1);
  EXPECT_EQ(display_info.enhanced_display, 1);
  sim_boot();
  sim_display("mcga");  // no EGA information: BH as the display combination left it
  vid_init();
  EXPECT_EQ(display_info.ega_present, 0);
  EXPECT_EQ(display_info.vga_mcga_active, 1);
  EXPECT_EQ(display_info.ega_active, 0);
}

TEST(Display, GeometryAndStartStateOfAnEightyColumnStart) {
  const struct {
    const char* adapter;
    uint16_t seg;
    int16_t mode;
    uint16_t top, bottom;
  } starts[] = {{"vga", 0xB800, 0x03, 0x06, 0x07}, {"vga-mono", 0xB000, 0x07, 0x0B, 0x0C}};
  for (const auto& s : starts) {
    SCOPED_TRACE(s.adapter);
    sim_boot();
    sim_display(s.adapter);
    EXPECT_EQ(vid_init(), s.mode);
    EXPECT_EQ(start_state.start_mode, s.mode);
    EXPECT_EQ(display_info.screen_cols, 80);
    EXPECT_EQ(display_info.screen_rows, 25);
    // More than the 80 * 25 * 2 = 4000 bytes that the visible cells take.
    EXPECT_EQ(display_info.page_length, 4096);
    EXPECT_EQ(display_info.video_memory, pc_far(s.seg, 0));
    EXPECT_EQ(start_state.start_cursor_top, s.top);
    EXPECT_EQ(start_state.start_cursor_bottom, s.bottom);
    // The start line sits in the high byte and the end line in the low byte: 0x0607 on the vga,
    // 0x0B0C on vga-mono.
    EXPECT_EQ(display_info.cursor_shape, s.top << 8 | s.bottom);
  }
}

TEST(Display, ColourTableFollowsMonochrome) {
  const uint16_t colour[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Colours 0 to 6 fall to black, 7 to 14 to light grey, and only 15 stays bright white.
  const uint16_t mono[16] = {0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 7, 7, 7, 15};
  for (const char* adapter : {"vga", "vga-mono"}) {
    SCOPED_TRACE(adapter);
    sim_boot();
    sim_display(adapter);
    vid_init();
    const uint16_t* want = display_info.monochrome ? mono : colour;
    // The order must be that of the colour numbers 0 to 15, since the loop pairs the entries by
    // index.
    const uint16_t got[16] = {
        palette.black,     palette.blue,          palette.green,       palette.cyan,
        palette.red,       palette.magenta,       palette.brown,       palette.light_grey,
        palette.dark_grey, palette.light_blue,    palette.light_green, palette.light_cyan,
        palette.light_red, palette.light_magenta, palette.yellow,      palette.white};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], want[i]) << "colour " << i;
  }
}

TEST(Display, FramePiecesAndFullBlockAsTabled) {
  // Row i belongs to codes[i]. Each byte is one scan line with the leftmost pixel in bit 7, so
  // 0x1F lights pixels 3 to 7.
  const uint8_t tabled[7][16] = {
      {0, 0, 0, 0, 0, 0, 0, 0x1F, 0x10, 0x17, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14},
      {0, 0, 0, 0, 0, 0, 0, 0xFC, 0x04, 0xF4, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14},
      {0, 0, 0, 0, 0, 0, 0, 0xFF, 0x00, 0xFF, 0, 0, 0, 0, 0, 0},
      {0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14},
      {0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x17, 0x10, 0x1F, 0, 0, 0, 0, 0, 0},
      {0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0xF4, 0x04, 0xFC, 0, 0, 0, 0, 0, 0},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
  };
  const int codes[7] = {0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xFF};
  const uint8_t* g16 = charset_glyphs(16);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(0, memcmp(&g16[codes[i] * 16], tabled[i], 16)) << std::hex << codes[i];
  // The shorter sets: the same pictures, the horizontal lines on 6 and 8 (14) and 3 and 5 (8).
  for (const int height : {8, 14}) {
    SCOPED_TRACE(height);
    const uint8_t* g = charset_glyphs(height);
    const int rule = height == 14 ? 6 : 3;
    for (int i = 0; i < 7; ++i)
      for (int line = 0; line < height; ++line) {
        // Line `line` of the short glyph shows what the 16-line glyph has at the same distance
        // from the first rule (above: blank or vertical; below: the lower part).
        const int tall = line < rule       ? (line * 7) / rule
                         : line < rule + 3 ? line - rule + 7
                                           : 10 + (line - rule - 3) * 6 / (height - rule - 3);
        EXPECT_EQ(g[codes[i] * height + line], tabled[i][tall])
            << std::hex << codes[i] << " line " << std::dec << line;
      }
  }
  // A height without a set gives null, which the cell height 12 case above relies on.
  EXPECT_EQ(charset_glyphs(12), nullptr);
}

TEST(Display, LettersScaleWithTheCell) {
  const uint8_t* g8 = charset_glyphs(8);
  const uint8_t* g16 = charset_glyphs(16);
  const uint8_t* g14 = charset_glyphs(14);
  for (int line = 0; line < 16; ++line) EXPECT_EQ(g16['A' * 16 + line], g8['A' * 8 + line / 2]);
  // Fourteen lines cannot repeat eight rows evenly, so only the first and last line are pinned
  // down.
  EXPECT_EQ(g14['A' * 14 + 0], g8['A' * 8 + 0]);
  EXPECT_EQ(g14['A' * 14 + 13], g8['A' * 8 + 7]);
  for (int c : {0x00, 0x20, 0xD6, 0xE7, 0xFE})
    for (int line = 0; line < 8; ++line) EXPECT_EQ(g8[c * 8 + line], 0) << std::hex << c;
}

TEST(Display, RestoreSetsTheStartModeAndCursorAndClears) {
  ui_boot("vga");
  // Puts an 'A' with attribute 1Eh in the top left cell, so that the clear shows: afterwards the
  // cell must hold a space with attribute 07h.
  pc_pokew(0xB800, 0, 0x1E41);
  // Cleared after ui_boot, so the single mode set counted below is the one from vid_restore.
  mode_sets = {};
  bios_video_on_mode_set(count_mode_set);
  vid_restore();
  bios_video_on_mode_set(nullptr);
  EXPECT_EQ(mode_sets.count, 1);
  EXPECT_EQ(mode_sets.last_mode, 0x03);
  EXPECT_EQ(cursor_get_shape(), 0x0607);
  EXPECT_EQ(sim_screen_cell(0, 0), 0x0720);
  int height = 0;
  EXPECT_EQ(bios_video_font(&height), nullptr);  // the adapter's own set is back
}

}  // namespace

namespace {

// Width and height of a PNG from its header.
std::pair<uint32_t, uint32_t> png_size(const char* path) {
  FILE* f = std::fopen(path, "rb");
  // Starts as zeros, so a file that cannot be opened gives the size 0 x 0, which matches no
  // expected picture.
  uint8_t h[24] = {};
  if (f) {
    if (std::fread(h, 1, sizeof h, f) != sizeof h) h[0] = 0;
    std::fclose(f);
  }
  // PNG stores its numbers high byte first, with the width at offset 16 and the height at 20. The
  // bytes 00 00 02 80 give 640.
  const auto be32 = [&](int i) {
    return uint32_t(h[i]) << 24 | uint32_t(h[i + 1]) << 16 | uint32_t(h[i + 2]) << 8 | h[i + 3];
  };
  return {be32(16), be32(20)};
}

// The RGB of one pixel of a PNG.
uint32_t png_pixel(const char* path, int x, int y) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The failure value has its top byte set, which a 24-bit colour never has, so an unreadable file
  // cannot match an expected pixel.
  if (!png_image_begin_read_from_file(&image, path)) return 0xFFFFFFFF;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
  // Rows lie packed from the top, three bytes to a pixel; x and y must lie inside the image. In a
  // 640-pixel-wide picture, pixel (3, 7) starts at byte (7 * 640 + 3) * 3 = 13449.
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * image.width + x) * 3];
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

TEST(Display, ScreenImageDrawsTheFramePieces) {
  ui_boot("vga");
  // Gives the whole screen a blue background, so pixels the frame leaves unlit read 0000AA.
  scr_fill(0, 0, 79, 24, 7, 1, ' ');
  scr_box(0, 0, 9, 4, 'd', 'd', 14, 1);  // yellow on blue
  const char* path = "display_test_frame.png";
  ASSERT_EQ(sim_screen_png(path), 0);
  // D8h, 16 lines: scan line 7 is 1Fh (pixels 3-7), line 8 is 10h (pixel 3), line 6 blank.
  EXPECT_EQ(png_pixel(path, 3, 7), 0xFFFF55u);
  EXPECT_EQ(png_pixel(path, 7, 7), 0xFFFF55u);
  EXPECT_EQ(png_pixel(path, 2, 7), 0x0000AAu);
  EXPECT_EQ(png_pixel(path, 3, 8), 0xFFFF55u);
  EXPECT_EQ(png_pixel(path, 4, 8), 0x0000AAu);
  EXPECT_EQ(png_pixel(path, 3, 6), 0x0000AAu);
  // DAh next to it: lines 7 and 9 across the whole cell.
  EXPECT_EQ(png_pixel(path, 8, 7), 0xFFFF55u);
  EXPECT_EQ(png_pixel(path, 8, 8), 0x0000AAu);
  EXPECT_EQ(png_pixel(path, 15, 9), 0xFFFF55u);
  std::remove(path);
}

TEST(Display, ScreenImageUsesTheLoadedGlyphs) {
  for (const auto& [adapter, lines] : {std::pair{"vga", 16u}, std::pair{"ega", 14u}}) {
    SCOPED_TRACE(adapter);
    ui_boot(adapter);
    const char* path = "display_test_screen.png";
    ASSERT_EQ(sim_screen_png(path), 0);
    // 80 columns of 8 pixels make 640; 25 rows make 400 lines on the vga and 350 on the ega.
    EXPECT_EQ(png_size(path), (std::pair<uint32_t, uint32_t>{640u, 25u * lines}));
    std::remove(path);
  }
}

}  // namespace
