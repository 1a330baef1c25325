// Menus with the program's style records: geometry, highlight, keys.
#include <gtest/gtest.h>

#include "ui/menu.h"
#include "ui/stack.h"
#include "ui_fixture.h"

namespace {

// Builds menus from one style record, feeds them key words through the simulated keyboard and
// checks the entry index returned, the highlight and the cells drawn. SetUp() blanks the screen
// before it makes the backdrop; make() then fills def and creates the window, and run() queues
// keys and calls menu_run(). Tests that read the screen show the window first, the others look in
// its buffer. The highlight stays in the window between runs, so a run's expected result can
// depend on the run before.
constexpr uint16_t exit_keys[] = {0x4B00, 0x4D00, 0x011B, 0};

class Menu : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_boot();
    scr_fill(0, 0, 79, 24, 7, 0, ' ');
    win_backdrop(80, 25);
  }
  Window* make(const char* const* entries, const int16_t* hot) {
    def = {&colours, &frame, &shadow, &keys, 14, 1, 1, nullptr, ' ', entries, 0, 0, hot};
    Window* w = nullptr;
    EXPECT_EQ(menu_create(&w, &def, 0, 0), 0);
    return w;
  }
  int16_t run(Window* w, std::initializer_list<uint16_t> words) {
    // The first key falls due 2 ms from now and later ones 1 ms apart, so a second run in the same
    // test counts from the current clock and not from the start.
    uint64_t t = pc_now_ns() + sim_ms;
    for (uint16_t k : words) sim_key_at(t += sim_ms, k);
    return menu_run(w);
  }
  uint8_t attr(const Window* w, int col, int row) const { return w->buffer[row * w->width + col] >> 8; }

  MenuColours colours{7, 1, 15, 0, 7};
  FrameStyle frame{14, 1, 'd', 'd'};
  ShadowStyle shadow{4, 0, -1};
  MenuKeys keys{0x4700, 0x4F00, 0x4800, 0x5000, 0x1C0D, 0x4900, 0x5100, 0, 0, exit_keys};
  // The window keeps a pointer to this record (w->menu), so it must outlive make() and the runs
  // after it. A second make() in one test would overwrite the first menu's record.
  MenuDef def{};
};

const char* const two[] = {"Copy Display ", "Quit", nullptr};
const int16_t two_hot[] = {0, 0};
const char* const four[] = {"Alpha", "Beta", "Gamma", "Delta", nullptr};
const int16_t four_hot[] = {0, 0, 0, 1};  // the second D of "Delta" is 'e'

TEST_F(Menu, TwoEntriesMakeA16By5Window) {
  // Width is the 13 characters of the longest entry + 2 for the frame + 1 for the shadow = 16;
  // height is 2 entries + 2 + 1 = 5.
  Window* w = make(two, two_hot);
  EXPECT_EQ(w->width, 16);
  EXPECT_EQ(w->height, 5);
  EXPECT_EQ(def.last_entry, 1);
  EXPECT_EQ(def.visible_rows, 2);
  EXPECT_EQ(w->menu, &def);
  EXPECT_EQ(w->buffer[0] & 0xFF, 0xD8);
  EXPECT_EQ(w->buffer[14] & 0xFF, 0xD9);
  EXPECT_EQ(w->buffer[3 * 16] & 0xFF, 0xDC);
  EXPECT_EQ(w->buffer[3 * 16 + 14] & 0xFF, 0xDD);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(w->buffer[r * 16 + 15], 0x00FF) << r;
  for (int c = 1; c < 16; ++c) EXPECT_EQ(w->buffer[4 * 16 + c], 0x00FF) << c;
  EXPECT_EQ(w->buffer[1 * 16 + 1] & 0xFF, 'C');
  EXPECT_EQ(w->buffer[2 * 16 + 1] & 0xFF, 'Q');
  EXPECT_EQ(w->buffer[2 * 16 + 2], 0x1775);                           // 'u' light grey on blue
  EXPECT_EQ(attr(w, 1, 2), 0x71);                                     // the hot letter inverted
  // The highlight covers the whole entry, hot letter included, so the 'C' in column 1 reads 0x70
  // and not 0x71.
  for (int c = 1; c <= 13; ++c) EXPECT_EQ(attr(w, c, 1), 0x70) << c;  // the highlight
  EXPECT_EQ(w->cursor_row, 0);
}

TEST_F(Menu, TitleSitsOnTheTopFrameLine) {
  def = {&colours, &frame, &shadow, &keys, 14, 1, 1, " T ", ' ', two, 0, 0, two_hot};
  Window* w = nullptr;
  menu_create(&w, &def, 0, 0);
  EXPECT_EQ(w->buffer[1], 0x1E20);
  EXPECT_EQ(w->buffer[2], 0x1E54);
}

TEST_F(Menu, UpAndDownWrapAndHomeEndJump) {
  Window* w = make(four, four_hot);
  win_show(w, 10, 2, 1);
  EXPECT_EQ(run(w, {0x4800, 0x1C0D}), 3);  // Up from the first: the last
  EXPECT_EQ(run(w, {0x5000, 0x1C0D}), 0);  // Down from the last: the first
  EXPECT_EQ(run(w, {0x4F00, 0x1C0D}), 3);
  // Home goes to entry 0 and two Downs to entry 2, which is screen row 5: window top 2, one frame
  // row, then two entries above it.
  EXPECT_EQ(run(w, {0x4700, 0x5000, 0x5000, 0x1C0D}), 2);
  // Only the highlighted row carries the highlight, on screen too; the others show their hot letter.
  EXPECT_EQ(sim_screen_attr(11, 5), 0x70);
  EXPECT_EQ(sim_screen_attr(11, 3), 0x71);
  EXPECT_EQ(sim_screen_attr(12, 3), 0x17);
  EXPECT_EQ(sim_screen_attr(12, 6), 0x71);  // the 'e' of Delta
}

TEST_F(Menu, KeysThatChangeNothing) {
  Window* w = make(four, four_hot);
  win_show(w, 10, 2, 1);
  run(w, {0x5000, 0x1C0D});
  const uint16_t screen_before = sim_screen_cell(11, 4);
  // The word 0x0000 equals the zero fields of keys and the end of exit_keys, yet it must not end
  // the run; the closing Escape does, with -1.
  EXPECT_EQ(run(w, {0x4900, 0x5100, 0x0F09, 0x0231, 0x0000, 0x3B00, 0x011B}), -1);
  EXPECT_EQ(menu_last_key, 0x011B);
  EXPECT_EQ(w->cursor_row, 1);
  EXPECT_EQ(sim_screen_cell(11, 4), screen_before);
}

TEST_F(Menu, ExitKeysReturnMinusOneAndKeepTheHighlight) {
  Window* w = make(four, four_hot);
  win_show(w, 10, 2, 1);
  for (uint16_t key : {0x011B, 0x4B00, 0x4D00}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(run(w, {0x5000, key}), -1);
    EXPECT_EQ(menu_last_key, key);
  }
  // Three passes of one Down each take the highlight from 0 to 3, and entry 3 lies on window row 4
  // because the frame line is row 0.
  EXPECT_EQ(w->cursor_row, 3);
  EXPECT_EQ(attr(w, 1, 4), 0x70);
}

TEST_F(Menu, HotLettersInEitherCaseChooseAtOnce) {
  Window* w = make(four, four_hot);
  win_show(w, 10, 2, 1);
  EXPECT_EQ(run(w, {0x2267}), 2);  // g
  EXPECT_EQ(w->cursor_row, 2);
  EXPECT_EQ(run(w, {0x3042}), 1);          // B
  EXPECT_EQ(run(w, {0x1265}), 3);          // e: Delta's hot letter is its second
  EXPECT_EQ(run(w, {0x2064, 0x1C0D}), 3);  // d is nobody's: ignored, then Enter
  EXPECT_EQ(menu_last_key, 0x1C0D);
}

TEST_F(Menu, TheFirstMatchingEntryWins) {
  const char* const twins[] = {"Save", "Send", nullptr};
  const int16_t twins_hot[] = {0, 0};
  Window* w = make(twins, twins_hot);
  EXPECT_EQ(run(w, {0x1F73}), 0);
}

TEST_F(Menu, TheHighlightSurvivesBetweenRuns) {
  Window* w = make(four, four_hot);
  win_show(w, 10, 2, 1);
  EXPECT_EQ(run(w, {0x5000, 0x5000, 0x1C0D}), 2);
  win_hide(w);
  win_show(w, 10, 2, 1);
  EXPECT_EQ(run(w, {0x1C0D}), 2);
  EXPECT_EQ(sim_screen_attr(11, 5), 0x70);
}

TEST_F(Menu, SelectNeedsAMenuWindow) {
  Window* plain = nullptr;
  win_create(&plain, 5, 5);
  EXPECT_EQ(menu_select(plain, 1), -1);
}

TEST_F(Menu, CreateFailurePassesOn) {
  // win_create() gives -2 when its second allocation fails, and menu_create() must hand that on
  // with w still null.
  pc_heap_fail_at(2);
  Window* w = nullptr;
  def = {&colours, &frame, &shadow, &keys, 14, 1, 1, nullptr, ' ', two, 0, 0, two_hot};
  EXPECT_EQ(menu_create(&w, &def, 0, 0), -2);
  EXPECT_EQ(w, nullptr);
}

}  // namespace
