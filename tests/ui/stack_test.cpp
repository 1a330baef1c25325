// Showing and hiding windows over the backdrop: the owner map, repairs, the level table.
#include <gtest/gtest.h>

#include "ui/stack.h"
#include "ui/window.h"
#include "ui_fixture.h"

namespace {

// Shows, hides and redraws overlapping windows and compares screen cells with a known pattern.
// SetUp() paints the pattern and then makes the backdrop from it, and box() gives windows filled
// with one character. win_show() puts a window at level 1, and win_hide() repairs the cells it
// covered from what lies behind. The owner map decides which window may write a cell; scr_fill()
// and scr_box() write past it.
class Stack : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_boot();
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 80; ++x)
        pc_pokew(0xB800, static_cast<uint16_t>(2 * (y * 80 + x)), backdrop_cell(x, y));
    // Must follow the painting: later repairs bring these cells back, so the backdrop has to be
    // made while they are on screen.
    backdrop_id = win_backdrop(80, 25);
  }
  Window* box(uint16_t cols, uint16_t rows, char fill, int16_t bg) {
    Window* w = nullptr;
    win_create(&w, cols, rows);
    win_clear(w, nullptr, 15, bg, fill);
    return w;
  }
  void expect_backdrop_everywhere() {
    // A failed ASSERT leaves this helper at the first wrong cell, which avoids up to 2000 reports,
    // but the calling test goes on.
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 80; ++x) ASSERT_EQ(sim_screen_cell(x, y), backdrop_cell(x, y)) << x << "," << y;
  }
  int16_t backdrop_id = 0;
};

TEST_F(Stack, BackdropTakesLevel255AndTheLevelBehindTheDeepest) {
  ASSERT_GT(backdrop_id, 0);
  Window* b = window_table[backdrop_id];
  EXPECT_EQ(level_table[255], b);
  // The slot just behind deepest_level holds the backdrop too; with no window shown that is 0 + 1
  // = 1.
  EXPECT_EQ(level_table[1], b);
  EXPECT_EQ(b->level, 255);
  EXPECT_EQ(deepest_level, 0);
  EXPECT_EQ(owner_at(79, 24), backdrop_id);
  expect_backdrop_everywhere();
}

TEST_F(Stack, ABoxHiddenAgainRestoresEveryCell) {
  Window* w = box(40, 7, 'x', 1);
  EXPECT_EQ(win_show(w, 20, 9, 1), 0);
  EXPECT_EQ(w->level, 1);
  EXPECT_EQ(sim_screen_cell(20, 9), 0x1F78);
  // 40 columns and 7 rows from (20, 9) end at column 59 and row 15, so column 60 still shows the
  // backdrop.
  EXPECT_EQ(sim_screen_cell(59, 15), 0x1F78);
  EXPECT_EQ(sim_screen_cell(60, 15), backdrop_cell(60, 15));
  EXPECT_EQ(w->screen_offset, 2 * (9 * 80 + 20));
  EXPECT_EQ(win_show(w, 0, 0, 1), -1);  // already shown: nothing changes
  EXPECT_EQ(w->left, 20);
  EXPECT_EQ(win_hide(w), 0);
  EXPECT_EQ(w->level, 0);
  EXPECT_EQ(win_hide(w), -1);
  expect_backdrop_everywhere();
}

TEST_F(Stack, HidingTheSecondOfTwoRepairsFromTheFirstAndTheBackdrop) {
  Window* a = box(20, 6, 'a', 1);
  Window* b = box(20, 6, 'b', 4);
  win_show(a, 10, 5, 1);
  win_show(b, 20, 8, 1);
  EXPECT_EQ(b->level, 1);
  EXPECT_EQ(a->level, 2);  // pushed back
  EXPECT_EQ(sim_screen_char(25, 9), 'b');
  EXPECT_EQ(sim_screen_char(15, 6), 'a');
  win_hide(b);
  EXPECT_EQ(deepest_level, 2);
  for (int y = 8; y < 14; ++y)
    for (int x = 20; x < 40; ++x) {
      // Window a spans columns 10-29 and rows 5-10, b columns 20-39 and rows 8-13. They share
      // columns 20-29 and rows 8-10, which go back to a; the rest of b's area goes back to the
      // backdrop.
      const bool under_a = x < 30 && y < 11;
      EXPECT_EQ(sim_screen_cell(x, y), under_a ? 0x1F61 : backdrop_cell(x, y)) << x << "," << y;
    }
  win_hide(a);
  expect_backdrop_everywhere();
}

TEST_F(Stack, AShadowsOuterCornersNeverReachTheScreen) {
  Window* w = box(12, 5, 'm', 1);
  ShadowStyle s{4, 0, -1};
  win_shadow(w, &s, -1, -1, 0xFF);
  // The marks go straight into the buffer, so a draw that ignored the owner map would put a '!'
  // (0x21) at these corners.
  w->buffer[11] = 0x4E21;      // top-right
  w->buffer[4 * 12] = 0x4E21;  // bottom-left
  win_show(w, 30, 10, 1);
  EXPECT_EQ(sim_screen_cell(41, 10), backdrop_cell(41, 10));
  EXPECT_EQ(sim_screen_cell(30, 14), backdrop_cell(30, 14));
  EXPECT_EQ(sim_screen_cell(41, 11), 0x00FF);  // the shadow itself shows
  EXPECT_EQ(sim_screen_cell(31, 14), 0x00FF);
  w->buffer[11] = 0x4E22;
  win_draw(w);  // a redraw keeps to the owned cells too
  EXPECT_EQ(sim_screen_cell(41, 10), backdrop_cell(41, 10));
  win_hide(w);
  expect_backdrop_everywhere();
}

TEST_F(Stack, OtherShadowTypesLeaveTheirOwnCorners) {
  const struct {
    int16_t type;
    int ax, ay, bx, by;  // the two transparent corners, window-relative
  } types[] = {{1, 5, 0, 0, 3}, {2, 0, 0, 5, 3}, {3, 0, 0, 5, 3}};
  // Type 1 shades the top row and left column, so top right and bottom left show through; with
  // types 2 and 3 it is the other two corners.
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    Window* w = box(6, 4, 'q', 2);
    ShadowStyle s{t.type, 0, -1};
    win_shadow(w, &s, -1, -1, 0xFF);
    win_show(w, 50, 3, 1);
    EXPECT_EQ(sim_screen_cell(50 + t.ax, 3 + t.ay), backdrop_cell(50 + t.ax, 3 + t.ay));
    EXPECT_EQ(sim_screen_cell(50 + t.bx, 3 + t.by), backdrop_cell(50 + t.bx, 3 + t.by));
    win_hide(w);
    win_destroy(&w);
  }
}

TEST_F(Stack, CentringAndTheFreeFrontLevel) {
  Window* a = box(40, 5, 'a', 1);
  win_show(a, -1, -1, 1);
  // (80 - 40) / 2 = 20 and, for the row, (25 - 5) / 2 = 10.
  EXPECT_EQ(a->left, 20);
  EXPECT_EQ(a->top, 10);
  win_hide(a);
  EXPECT_EQ(deepest_level, 1);  // hiding leaves it alone
  Window* b = box(10, 3, 'b', 2);
  // Hiding a left level 1 free, so b takes it and no window has to be pushed back.
  win_show(b, 0, 0, 1);
  EXPECT_EQ(b->level, 1);
  EXPECT_EQ(level_table[2], window_table[backdrop_id]);  // nothing moved
  EXPECT_EQ(deepest_level, 1);
}

TEST_F(Stack, DrawRowAndCellCopyOnlyOwnedCells) {
  Window* a = box(10, 4, 'a', 1);
  Window* b = box(4, 4, 'b', 4);
  win_show(a, 0, 0, 1);
  win_show(b, 2, 0, 1);
  a->buffer[3] = 0x1F7A;  // under b
  a->buffer[8] = 0x1F7A;  // visible
  // Window b owns columns 2 to 5, so both calls must leave column 3 alone, while column 8 belongs
  // to a and gets its 'z'.
  win_draw_cell(a, 3, 0);
  win_draw_row(a, 0);
  EXPECT_EQ(sim_screen_char(3, 0), 'b');
  EXPECT_EQ(sim_screen_char(8, 0), 'z');
}

TEST_F(Stack, DestroyingTheBackdropOnlyTakesItOut) {
  Window* b = window_table[backdrop_id];
  // Blanks replace the pattern first, so a repair from the backdrop during win_destroy() would
  // show at (5, 5).
  scr_fill(0, 0, 79, 24, 7, 0, ' ');
  win_destroy(&b);
  EXPECT_EQ(level_table[255], nullptr);
  EXPECT_EQ(level_table[1], nullptr);
  EXPECT_EQ(sim_screen_cell(5, 5), 0x0720);  // nothing redrawn
}

TEST_F(Stack, FillAndBoxWriteTheScreenOnly) {
  scr_fill(2, 3, 5, 4, 14, 1, '#');
  EXPECT_EQ(sim_screen_cell(2, 3), 0x1E23);
  // Both corners are inclusive: columns 2 to 5 and rows 3 to 4 are filled, column 6 is not.
  EXPECT_EQ(sim_screen_cell(5, 4), 0x1E23);
  EXPECT_EQ(sim_screen_cell(6, 4), backdrop_cell(6, 4));
  scr_box(10, 10, 14, 13, 'd', 'd', 15, 4);
  EXPECT_EQ(screen_line(10).substr(10, 5), "\xD8\xDA\xDA\xDA\xD9");
  EXPECT_EQ(screen_line(13).substr(10, 5), "\xDC\xDA\xDA\xDA\xDD");
  EXPECT_EQ(sim_screen_cell(10, 11), 0x4FDB);
  EXPECT_EQ(sim_screen_cell(14, 12), 0x4FDB);
  EXPECT_EQ(sim_screen_cell(12, 11), backdrop_cell(12, 11));
  EXPECT_EQ(owner_at(12, 10), backdrop_id);
}

}  // namespace
