// Positioned and cursor text output.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "ui/stack.h"
#include "ui/text.h"
#include "ui_fixture.h"

namespace {

// Writes text into a 40 x 7 window and checks its buffer, its text cursor and, once it is shown,
// the screen and the BIOS cursor position. Positioned calls are given a place and leave the text
// cursor alone; win_putc(), win_cputs() and win_printf() write at that cursor and move it. The
// cursor counts from the client's first cell, so a frame or shadow shifts where it lands. A cell
// that still holds 0 has not been written.
class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_boot();
    scr_fill(0, 0, 79, 24, 7, 0, '.');
    win_backdrop(80, 25);
    win_create(&w, 40, 7);
  }
  void frame() {
    static FrameStyle f{14, 1, 'd', 'd'};
    win_frame(w, &f, -1, -1, -1, -1);
  }
  uint16_t at(int col, int row) const { return w->buffer[row * w->width + col]; }
  uint16_t bda_cursor() const { return pc_peekw(pc_bda_seg, 0x50); }  // row x 256 + column
  Window* w = nullptr;
};

TEST_F(Text, PositionedWritesCentre) {
  // A column of -1 centres: (40 - 6) / 2 = 17, so the text fills columns 17 to 22. A row of -1
  // gives (7 - 1) / 2 = 3, and a single character lands in column (40 - 1) / 2 = 19, rounded down.
  win_puts(w, -1, 2, 15, 1, "ABCDEF");
  EXPECT_EQ(at(16, 2), 0);
  EXPECT_EQ(at(17, 2), 0x1F41);
  EXPECT_EQ(at(22, 2), 0x1F46);
  win_puts(w, 3, -1, 7, 0, "m");
  EXPECT_EQ(at(3, 3), 0x076D);
  win_putca(w, -1, -1, 14, 4, 'Q');
  EXPECT_EQ(at(19, 3), 0x4E51);
  EXPECT_EQ(w->cursor_col, 0);  // positioned writes leave the text cursor
}

TEST_F(Text, PutsIsCutAtTheEndOfItsRow) {
  // Five characters fit in columns 35 to 39; the rest is dropped and does not wrap to row 2.
  win_puts(w, 35, 1, 7, 0, "0123456789");
  EXPECT_EQ(at(39, 1) & 0xFF, '4');
  EXPECT_EQ(at(0, 2), 0);
}

TEST_F(Text, ShownWindowsGetTheirChangesAtOnce) {
  win_show(w, 10, 10, 1);
  win_puts(w, 0, 0, 7, 1, "hi");
  EXPECT_EQ(screen_line(10).substr(10, 2), "hi");
  win_putca(w, 5, 6, 7, 1, '!');
  EXPECT_EQ(sim_screen_char(15, 16), '!');
}

TEST_F(Text, PutcWrapsAtTheLastColumnAndScrollsAtTheLastCell) {
  frame();
  win_show(w, 20, 14, 1);
  ColourPair p{7, 1};
  win_clear(w, &p, -1, -1, 'o');
  win_gotoxy(w, 37, 1);
  // The frame leaves a 38 x 5 client starting at window cell (1, 1), so client cell (37, 1) is
  // window cell (38, 2).
  win_putc(w, 15, 1, 'a');  // last client column, not the last row
  EXPECT_EQ(w->cursor_col, 0);
  EXPECT_EQ(w->cursor_row, 2);
  EXPECT_EQ(at(38, 2), 0x1F61);
  win_gotoxy(w, 37, 4);
  win_putc(w, 14, 4, 'z');  // the last cell: the client scrolls up one row
  EXPECT_EQ(w->cursor_col, 0);
  EXPECT_EQ(w->cursor_row, 4);
  EXPECT_EQ(at(38, 1), 0x1F61);  // 'a' moved up with its row
  // The 'z' is drawn in window row 5 first, and the scroll then carries it up to row 4.
  EXPECT_EQ(at(38, 4), 0x4E7A);
  for (int c = 1; c <= 37; ++c) EXPECT_EQ(at(c, 5), 0x4E20) << c;  // blanks in the given colours
  EXPECT_EQ(at(0, 5) & 0xFF, 0xDB);                                // the frame stays
  EXPECT_EQ(at(1, 6) & 0xFF, 0xDA);
  EXPECT_EQ(sim_screen_cell(58, 18), 0x4E7A);
  EXPECT_EQ(sim_screen_cell(58, 19), 0x4E20);
  EXPECT_EQ(pc_peekw(pc_bda_seg, 0x50), 19 << 8 | 21);  // the hardware cursor follows
}

TEST_F(Text, ControlBytesAreDrawnAsGlyphs) {
  int rings = 0;
  static int* counter = nullptr;
  // The bell callback captures nothing, so it reaches the local count through this static pointer.
  counter = &rings;
  dos_set_bell([] { ++*counter; });
  win_cputs(w, 7, 0, "\x07\x08\x09\x0A\x0D");
  EXPECT_EQ(rings, 0);
  EXPECT_EQ(w->cursor_col, 5);
  EXPECT_EQ(w->cursor_row, 0);
  for (int c = 0; c < 5; ++c) EXPECT_EQ(at(c, 0) & 0xFF, "\x07\x08\x09\x0A\x0D"[c]);
}

TEST_F(Text, CursorFollowsAFramedWindow) {
  frame();
  const uint16_t before = bda_cursor();
  win_gotoxy(w, 9, 4);  // hidden: only stored
  EXPECT_EQ(bda_cursor(), before);
  EXPECT_EQ(w->cursor_col, 9);
  win_show(w, 20, 14, 1);
  win_gotoxy(w, 9, 4);
  EXPECT_EQ(bda_cursor(), 19 << 8 | 30);
  win_putc(w, 7, 1, 'k');
  EXPECT_EQ(at(10, 5), 0x176B);
  EXPECT_EQ(sim_screen_cell(30, 19), 0x176B);
  EXPECT_EQ(bda_cursor(), 19 << 8 | 31);
  EXPECT_EQ(display_info.cursor_shape, 0);  // placing never shows it
}

TEST_F(Text, CursorOffsetsForShadows) {
  const struct {
    int16_t type;
    int dx, dy;
  } types[] = {{1, 1, 1}, {2, 0, 1}, {3, 1, 0}, {4, 0, 0}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    Window* s = nullptr;
    ShadowStyle style{t.type, 0, -1};
    win_create(&s, 10, 5);
    win_shadow(s, &style, -1, -1, -1);
    win_show(s, 40, 2, 1);
    win_gotoxy(s, 2, 1);
    // Shadows of types 1 and 3 take the left column, 1 and 2 the top row. Type 1 therefore gives
    // column 40 + 1 + 2 = 43 and row 2 + 1 + 1 = 4.
    EXPECT_EQ(bda_cursor(), (3 + t.dy) << 8 | (42 + t.dx));
    win_destroy(&s);
  }
}

TEST_F(Text, PrintfFormatsAndCutsAtTheBuffer) {
  win_printf(w, 7, 0, "%s=%d%c", "n", -42, '!');
  std::string got;
  for (int c = 0; c < 6; ++c) got += static_cast<char>(at(c, 0) & 0xFF);
  EXPECT_EQ(got, "n=-42!");
  Window* big = nullptr;
  win_create(&big, 80, 10);
  const std::string long_text(400, 'L');
  win_printf(big, 7, 0, "%s", long_text.c_str());
  // The window has 800 cells for 400 characters, so the format buffer makes the cut, not the
  // window. With no frame, row x 80 + column is the number of characters written; the buffer's
  // last byte goes to the terminating zero.
  EXPECT_EQ(big->cursor_row * 80 + big->cursor_col, format_buffer_bytes - 1);
  EXPECT_EQ(big->buffer[265], 0);
}

}  // namespace
