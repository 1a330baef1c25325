// The video BIOS of each --display adapter, and the sim's screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/bios_video.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_screen.h"

namespace {

// Checks the video BIOS against a table of adapters, then its cursor, page, font and mode-set
// state, and last the sim's screen reader and PNG output. Each test that touches the machine boots
// the sim first and picks an adapter after that if it needs a particular one. Results are read
// back both through the BIOS calls and straight from the BIOS data area or text memory, so the two
// views must agree.
struct Answers {
  const char* name;
  uint8_t al_1a, bl_1a;  // display combination (BL 0xEE: left alone)
  uint8_t bl_12, bh_12;  // EGA information (BL 10h: no answer)
  uint8_t mode;          // boot mode
  uint16_t seg;
  uint16_t char_height;  // 0085h
  uint8_t ega_control;   // 0087h
  uint8_t cursor_start, cursor_end;
};

const Answers answers[] = {
    {"vga", 0x1A, 0x08, 0x03, 0, 0x03, 0xB800, 16, 0x60, 0x06, 0x07},
    {"vga-mono", 0x1A, 0x07, 0x03, 1, 0x07, 0xB000, 16, 0x60, 0x0B, 0x0C},
    {"ega", 0x00, 0xEE, 0x03, 0, 0x03, 0xB800, 14, 0x60, 0x06, 0x07},
    {"ega-mono", 0x00, 0xEE, 0x03, 1, 0x07, 0xB000, 14, 0x60, 0x0B, 0x0C},
    {"mcga", 0x1A, 0x0C, 0x10, 0xEE, 0x03, 0xB800, 16, 0x00, 0x06, 0x07},
    {"cga", 0x00, 0xEE, 0x10, 0xEE, 0x03, 0xB800, 0, 0x00, 0x06, 0x07},
    {"mda", 0x00, 0xEE, 0x10, 0xEE, 0x07, 0xB000, 0, 0x00, 0x0B, 0x0C},
    {"none", 0x00, 0xEE, 0x10, 0xEE, 0x03, 0xB800, 0, 0x00, 0x06, 0x07},
};

TEST(Video, EachAdapterAnswersAsItsBios) {
  for (const Answers& a : answers) {
    SCOPED_TRACE(a.name);
    sim_boot();
    ASSERT_TRUE(sim_display(a.name));
    // 0xEE marks a register the call did not write, so the table can tell no answer from a real
    // one.
    uint8_t bl = 0xEE, bh = 0xEE, ch = 0, cl = 0;
    EXPECT_EQ(bios_video_display_combination(&bl, &bh), a.al_1a);
    EXPECT_EQ(bl, a.bl_1a);
    // BL carries the subfunction number in, so an adapter without this call leaves 0x10 there.
    bl = 0x10;
    bh = 0xEE;
    bios_video_ega_info(&bh, &bl, &ch, &cl);
    EXPECT_EQ(bl, a.bl_12);
    EXPECT_EQ(bh, a.bh_12);
    uint8_t page = 9;
    // Columns come back in the high byte and the mode in the low: mode 3 gives 0x5003.
    EXPECT_EQ(bios_video_get_mode(&page), 80 << 8 | a.mode);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(pc_peekw(pc_bda_seg, 0x4A), 80);
    // A page takes 4096 bytes, though 80 x 25 cells of two bytes fill 4000 of them.
    EXPECT_EQ(pc_peekw(pc_bda_seg, 0x4C), 4096);
    EXPECT_EQ(pc_peekw(pc_bda_seg, 0x85), a.char_height);
    EXPECT_EQ(pc_peekb(pc_bda_seg, 0x87), a.ega_control);
    uint16_t cx = 0, dx = 0;
    bios_video_get_cursor(0, &cx, &dx);
    EXPECT_EQ(cx, a.cursor_start << 8 | a.cursor_end);
    EXPECT_EQ(pc_peekw(a.seg, 0), 0x0720);  // the mode set cleared the page
  }
  sim_boot();
  EXPECT_FALSE(sim_display("hercules"));
}

TEST(Video, CursorAndPagesLiveInTheDataArea) {
  sim_boot();
  // Bit 5 of the start line, 0x20 within 0x21, hides the cursor; the shape itself still reads back
  // unchanged.
  bios_video_set_cursor_shape(0x2100);
  bios_video_set_cursor_pos(0, 19, 30);
  VideoView v{};
  bios_video_view(&v);
  EXPECT_FALSE(v.cursor_visible);
  EXPECT_EQ(v.cursor_col, 30);
  EXPECT_EQ(v.cursor_row, 19);
  uint16_t cx = 0, dx = 0;
  bios_video_get_cursor(0, &cx, &dx);
  EXPECT_EQ(cx, 0x2100);
  EXPECT_EQ(dx, 19 << 8 | 30);
  bios_video_select_page(1);
  // The word at 4Eh is the shown page's byte offset, so page 1 starts one page size in.
  EXPECT_EQ(pc_peekw(pc_bda_seg, 0x4E), 4096);
  bios_video_select_page(0);
  bios_video_set_cursor_shape(0x0607);
  bios_video_view(&v);
  EXPECT_TRUE(v.cursor_visible);
}

struct Hook {
  int calls;
  bool dropped;
};
// Global because the mode-set callback is a lambda without captures and has nowhere else to
// record.
Hook hook;

TEST(Video, AModeSetDropsTheProgramFontAndTellsTheFace) {
  sim_boot();
  hook = {};
  bios_video_on_mode_set([](uint8_t, bool dropped) {
    ++hook.calls;
    hook.dropped = dropped;
  });
  uint8_t font[256 * 16];
  // The values wrap every 256 bytes, or 16 glyphs; the byte compared below, 0x41 * 16 + 3 = 1043,
  // holds 0x13.
  for (int i = 0; i < 256 * 16; ++i) font[i] = static_cast<uint8_t>(i);
  bios_video_set_mode(0x03);
  EXPECT_FALSE(hook.dropped);
  bios_video_load_font(font, 256, 0, 0, 16);
  int height = 0;
  ASSERT_NE(bios_video_font(&height), nullptr);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(bios_video_font(&height)[0x41 * 16 + 3], font[0x41 * 16 + 3]);
  bios_video_set_mode(0x03);
  EXPECT_TRUE(hook.dropped);
  // Two mode sets, two calls: loading the font does not call the hook.
  EXPECT_EQ(hook.calls, 2);
  EXPECT_EQ(bios_video_font(&height), nullptr);
  // Unhooked so that mode sets in later tests do not reach this callback.
  bios_video_on_mode_set(nullptr);
}

TEST(Video, FourHundredLinesOnlyWhereTheAdapterHasThem) {
  // A copy, so the shared entry for the named card keeps its own height.
  VideoCard tall = *video_card_named("vga");
  tall.char_height = 19;
  sim_boot();
  sim_display_card(tall);
  EXPECT_EQ(pc_peekw(pc_bda_seg, 0x85), 19);
  // The choice takes effect at the next mode set: 400 lines over 25 rows give 16 a character,
  // while the EGA below stays at 14.
  bios_video_scan_lines(0x30);
  bios_video_set_mode(0x03);
  EXPECT_EQ(pc_peekw(pc_bda_seg, 0x85), 16);
  sim_boot();
  sim_display("ega");
  bios_video_scan_lines(0x30);
  bios_video_set_mode(0x03);
  EXPECT_EQ(pc_peekw(pc_bda_seg, 0x85), 14);
}

TEST(Video, MonochromeLook) {
  EXPECT_TRUE(bios_video_mono_look(0x00).blank);
  EXPECT_TRUE(bios_video_mono_look(0x70).reverse);
  EXPECT_TRUE(bios_video_mono_look(0x0F).bright);
  EXPECT_FALSE(bios_video_mono_look(0x07).bright);
  EXPECT_TRUE(bios_video_mono_look(0x01).underline);
}

TEST(SimScreen, ReadsTheTextPageAndDrawsAPng) {
  sim_boot();
  const char* text = "Hello";
  // Offset 160 skips row 0, 80 cells of two bytes; the high byte 0x1E is the attribute and the low
  // one the character.
  for (int i = 0; text[i]; ++i) pc_pokew(0xB800, static_cast<uint16_t>(160 + 2 * i), 0x1E00 | text[i]);
  char line[81];
  sim_screen_line(1, line);
  EXPECT_EQ(std::string(line, 5), "Hello");
  EXPECT_EQ(sim_screen_attr(0, 1), 0x1E);
  uint8_t font[256 * 8] = {};
  font['H' * 8 + 2] = 0xFF;
  bios_video_load_font(font, 256, 0, 0, 8);
  const char* path = "sim_screen_test.png";
  ASSERT_EQ(sim_screen_png(path), 0);
  FILE* f = std::fopen(path, "rb");
  ASSERT_NE(f, nullptr);
  // Enough for the 8-byte signature, the first chunk's length and type, then width and height at
  // offsets 16 and 20.
  uint8_t head[24] = {};
  ASSERT_EQ(std::fread(head, 1, sizeof head, f), sizeof head);
  std::fclose(f);
  std::remove(path);
  EXPECT_EQ(0, std::memcmp(head, "\x89PNG\r\n\x1a\n", 8));
  // PNG stores its integers high byte first; 80 columns of 8 pixels make the 640.
  const uint32_t w = head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19];
  const uint32_t h = head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23];
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 200u);  // 25 rows of the loaded 8-line glyphs
  EXPECT_EQ(sim_screen_png("/nonexistent-dir/x.png"), -1);
}

}  // namespace
