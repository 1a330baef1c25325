// Window records, the table, clear, shadow, frame and scroll.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/stack.h"
#include "ui/window.h"
#include "ui_fixture.h"

namespace {

// Creates windows and reads their buffers directly to check the table's slots, failed allocations,
// shadow, frame, clear and scroll. A cell holds its attribute in the high byte and its character
// in the low byte. win_shadow() and win_frame() each shrink the client, and client_origin points
// at its first cell inside the same buffer, so client rows lie a full window width apart.
// win_clear() and win_scroll() then keep to that client. Screen contents matter just in the last
// test, where a shown window is destroyed.
uint16_t at(const Window* w, int col, int row) { return w->buffer[row * w->width + col]; }
uint8_t ch_at(const Window* w, int col, int row) { return at(w, col, row) & 0xFF; }

TEST(Window, TableHolds254AndReusesTheLowestFreeSlot) {
  ui_boot();
  Window* w[255] = {};
  for (int i = 0; i < 254; ++i) ASSERT_EQ(win_create(&w[i], 2, 2), i + 1);
  // A pointer that is not null shows that a failed win_create() really writes nullptr to the
  // handle.
  Window* extra = reinterpret_cast<Window*>(1);
  EXPECT_EQ(win_create(&extra, 2, 2), -3);
  EXPECT_EQ(extra, nullptr);
  win_destroy(&w[99]);
  EXPECT_EQ(w[99], nullptr);
  win_destroy(&w[9]);
  // Slots 100 and 10 are free now, and the lower one is taken; ids are array index + 1 here.
  EXPECT_EQ(win_create(&extra, 3, 3), 10);
  EXPECT_EQ(window_table[10], extra);
}

TEST(Window, OutOfMemoryLeavesTheHandleNull) {
  ui_boot();
  Window* w = nullptr;
  pc_heap_fail_at(1);
  EXPECT_EQ(win_create(&w, 4, 4), -1);
  EXPECT_EQ(w, nullptr);
  // The count starts afresh with this call, so the next win_create() gets through its first
  // allocation and fails at its second, giving -2 instead of -1.
  pc_heap_fail_at(2);
  EXPECT_EQ(win_create(&w, 4, 4), -2);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(win_create(&w, 4, 4), 1);  // nothing was left in the table
}

TEST(Window, ShadowThenFrameLeaveA37By4Client) {
  ui_boot();
  Window* w = nullptr;
  ShadowStyle shadow{4, 0, -1};
  FrameStyle frame{14, 1, 'd', 'd'};
  win_create(&w, 40, 7);
  // The shadow comes first: it takes a column and a row, leaving 39 x 6, and the frame drawn
  // inside that takes two of each, leaving 37 x 4. That is why the frame's right edge is column 38
  // and its bottom row 5.
  win_shadow(w, &shadow, -1, -1, 0xFF);
  win_frame(w, &frame, -1, -1, -1, -1);
  EXPECT_EQ(w->border_count, 3);
  EXPECT_EQ(w->client_cols, 37);
  EXPECT_EQ(w->client_rows, 4);
  EXPECT_EQ(w->client_origin, w->buffer + 1 * 40 + 1);
  EXPECT_EQ(ch_at(w, 0, 0), 0xD8);
  EXPECT_EQ(ch_at(w, 38, 0), 0xD9);
  EXPECT_EQ(ch_at(w, 0, 5), 0xDC);
  EXPECT_EQ(ch_at(w, 38, 5), 0xDD);
  for (int c = 1; c < 38; ++c) {
    EXPECT_EQ(ch_at(w, c, 0), 0xDA);
    EXPECT_EQ(ch_at(w, c, 5), 0xDA);
  }
  for (int r = 1; r < 5; ++r) {
    EXPECT_EQ(at(w, 0, r), 0x1EDB);
    EXPECT_EQ(at(w, 38, r), 0x1EDB);
    EXPECT_EQ(at(w, 1, r), 0);  // the inside is left alone
  }
  // The top-right cell holds the shadow's value in the buffer as well, although a type 4 shadow
  // lets the backdrop show through there once the window is on screen.
  for (int r = 0; r < 6; ++r) EXPECT_EQ(at(w, 39, r), 0x00FF) << r;  // shadow column
  for (int c = 1; c < 40; ++c) EXPECT_EQ(at(w, c, 6), 0x00FF) << c;  // shadow row
  EXPECT_EQ(at(w, 0, 6), 0);
}

TEST(Window, ShadowTypesMoveTheClient) {
  const struct {
    int16_t type;
    int origin_col, origin_row;
    int row_y, row_from;  // the shadow row and its first cell
    int col_x;            // the shadow column
  } types[] = {{1, 1, 1, 0, 0, 0}, {2, 0, 1, 0, 1, 5}, {3, 1, 0, 3, 0, 0}, {4, 0, 0, 3, 1, 5}};
  // In the 6 x 4 window, type 2 shades row 0 from column 1 and also column 5, so the client starts
  // at column 0, row 1. A shadow row is 5 cells long, one short of the width, because one end of
  // it is a transparent corner.
  for (const auto& t : types) {
    SCOPED_TRACE(t.type);
    ui_boot();
    Window* w = nullptr;
    ShadowStyle s{t.type, 0x08, 0};
    win_create(&w, 6, 4);
    win_shadow(w, &s, -1, -1, '#');
    EXPECT_EQ(w->client_origin, w->buffer + t.origin_row * 6 + t.origin_col);
    for (int c = 0; c < 5; ++c) EXPECT_EQ(at(w, t.row_from + c, t.row_y), 0x0823);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(ch_at(w, t.col_x, r), '#');
    // The frame leaves the shadow's row and column free.
    FrameStyle f{15, 1, 'd', 'd'};
    win_frame(w, &f, -1, -1, -1, -1);
    EXPECT_EQ(ch_at(w, t.col_x == 0 ? 1 : 0, t.row_y == 0 ? 1 : 0), 0xD8);
    // 6 columns - 1 for the shadow - 2 for the frame = 3, and 4 rows - 1 - 2 = 1.
    EXPECT_EQ(w->client_cols, 3);
    EXPECT_EQ(w->client_rows, 1);
  }
}

TEST(Window, ClearWithMinusOneUsesThePairsLastColours) {
  ui_boot();
  Window* w = nullptr;
  ColourPair pair{7, 1};
  FrameStyle frame{14, 4, 'd', 'd'};
  win_create(&w, 10, 5);
  win_frame(w, &frame, -1, -1, -1, -1);
  win_clear(w, &pair, 15, 2, 'x');
  EXPECT_EQ(pair.fg, 15);
  EXPECT_EQ(pair.bg, 2);
  // With no pair and -1 for the colours, the earlier 15 on 2 is used again (0x2F), and -1 for the
  // character gives a blank (0x20).
  win_clear(w, nullptr, -1, -1, -1);
  EXPECT_EQ(at(w, 1, 1), 0x2F20);
  EXPECT_EQ(at(w, 8, 3), 0x2F20);
  EXPECT_EQ(at(w, 0, 0), 0x4ED8);  // the frame keeps its colours
}

struct ScrollCase {
  int16_t n;
  const char* rows_after;  // first letter of each of the 5 client rows; ' ' blank
};

TEST(Window, ScrollMovesOnlyTheClient) {
  // A positive count moves rows up and a negative one down: 2 turns ABCDE into CDE and two blank
  // rows. Counts of 5 or more either way blank the whole client, and 0 changes nothing.
  const ScrollCase cases[] = {{7, "     "}, {5, "     "}, {-2, "  ABC"},
                              {2, "CDE  "}, {0, "ABCDE"}, {-9, "     "}};
  for (const ScrollCase& s : cases) {
    SCOPED_TRACE(s.n);
    ui_boot();
    Window* w = nullptr;
    FrameStyle frame{14, 1, 'd', 'd'};
    win_create(&w, 6, 7);
    win_frame(w, &frame, -1, -1, -1, -1);
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 4; ++c) w->client_origin[r * 6 + c] = make_cell('A' + r, 0x07);
    // The colours are for the rows that come free: 4 on 2 with a blank is 0x2420, while moved rows
    // keep their 0x07.
    EXPECT_EQ(win_scroll(w, s.n, 4, 2), 0);
    for (int r = 0; r < 5; ++r) {
      const uint16_t first = w->client_origin[r * 6];
      if (s.rows_after[r] == ' ')
        EXPECT_EQ(first, 0x2420) << r;
      else
        EXPECT_EQ(first, make_cell(s.rows_after[r], 0x07)) << r;
    }
    for (int r = 1; r < 6; ++r) EXPECT_EQ(ch_at(w, 0, r), 0xDB);
    EXPECT_EQ(ch_at(w, 0, 0), 0xD8);
  }
}

TEST(Window, ScrollKeepsTheCursorsVisibility) {
  ui_boot();
  Window* w = nullptr;
  win_create(&w, 4, 4);
  win_scroll(w, 1, 7, 0);
  EXPECT_EQ(display_info.cursor_shape, 0);  // hidden before, hidden after
  // ui_boot() hid the cursor, so its shape was 0 until now; the second scroll must leave it
  // visible.
  cursor_show(1);
  win_scroll(w, 1, 7, 0);
  EXPECT_EQ(display_info.cursor_shape, 0x0607);
}

TEST(Window, FrameCharsPairs) {
  const uint8_t* dd = frame_chars('d', 'd');
  // The order is top left, horizontal, top right, vertical, bottom right, bottom left.
  const uint8_t want[6] = {0xD8, 0xDA, 0xD9, 0xDB, 0xDD, 0xDC};
  EXPECT_EQ(0, memcmp(dd, want, 6));
  for (auto pair : {"sD", "SS", "DS", "ds"}) EXPECT_EQ(0, memcmp(frame_chars(pair[0], pair[1]), want, 6));
  // With other characters, the first serves for the corners and the horizontal lines, the second
  // for the vertical ones.
  const uint8_t custom[6] = {'*', '*', '*', '|', '*', '*'};
  EXPECT_EQ(0, memcmp(frame_chars('*', '|'), custom, 6));
}

TEST(Window, DestroyHidesAShownWindow) {
  ui_boot();
  // Painted before win_backdrop(), so that destroying the shown window brings 0x17B1 back.
  scr_fill(0, 0, 79, 24, 7, 1, 0xB1);
  win_backdrop(80, 25);
  Window* w = nullptr;
  win_create(&w, 5, 3);
  ColourPair p{15, 4};
  win_clear(w, &p, -1, -1, 'w');
  win_show(w, 10, 10, 1);
  EXPECT_EQ(sim_screen_char(11, 11), 'w');
  win_destroy(&w);
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(sim_screen_cell(11, 11), 0x17B1);
}

}  // namespace
