// The main menu on the sim: the base screen, command keys, the ring of the pull-downs, the
// Exit pull-down, the hidden sequence and the About box it arms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_drives.h"
#include "shell/bars.h"
#include "shell/shell_state.h"
#include "shell_fixture.h"
#include "ui/display.h"

namespace {

using namespace kw;

// Which pull-down a look shows, by its title on the frame's top line.
enum class Shown { none, copy, utilities, exit };

Shown shown(const Look& l) {
  if (l.at(45, 1, 9) == "Utilities") return Shown::utilities;
  if (l.at(68, 1, 4) == "Exit") return Shown::exit;
  if (l.at(13, 1, 11) == "CopyDisplay") return Shown::copy;
  return Shown::none;
}

bool bar_intact(const Look& l) {
  return l.at(2, 1, 7) == "DORVAS:" && l.at(12, 1, 11) == "F3-CopyDisp" && l.at(44, 1, 7) == "F5-Util" &&
         l.at(67, 1, 8) == "F10-Exit";
}

class MainMenu : public ::testing::Test {
 protected:
  void SetUp() override { sim_boot(); }
};

TEST_F(MainMenu, BaseScreenAndBar) {
  Script s(quit());
  ASSERT_EQ(s.run(), 0);
  const Look& l = s.looks[0];
  EXPECT_TRUE(bar_intact(l));
  // The header box in yellow on blue over rows 0 to 4.
  EXPECT_EQ(static_cast<uint8_t>(l.rows[0][0]), 0xD8);
  EXPECT_EQ(static_cast<uint8_t>(l.rows[0][79]), 0xD9);
  EXPECT_EQ(static_cast<uint8_t>(l.rows[4][0]), 0xDC);
  EXPECT_EQ(static_cast<uint8_t>(l.rows[2][79]), 0xDB);
  EXPECT_EQ(l.attr(0, 0), 0x1E);
  EXPECT_EQ(l.attr(2, 1), 0x1F);                                        // "DORVAS:" white on blue
  EXPECT_EQ(l.attr(12, 1), 0x17);                                       // light grey on blue
  for (int col : {15, 47, 72}) EXPECT_EQ(l.attr(col, 1), 0x71) << col;  // the key letters
  EXPECT_EQ(l.at(72, 1, 1), "x");
  EXPECT_EQ(l.rows[2], std::string(1, '\xDB') + std::string(78, ' ') + '\xDB');
  for (int row = 5; row < 25; ++row) {
    EXPECT_EQ(l.rows[row], std::string(80, ' ')) << row;
    EXPECT_EQ(l.attr(40, row), 0x17) << row;
  }
  // After Exit, Yes the program ends at once with the name and notice.
  EXPECT_EQ(std::string(sim_console()), std::string(name_and_notice) + "\n");
}

TEST_F(MainMenu, CommandKeysOpenTheirPulldowns) {
  struct Case {
    uint16_t key;
    Shown pulldown;
  };
  for (const Case& c : {Case{c, Shown::copy}, Case{C, Shown::copy}, Case{f3, Shown::copy},
                        Case{u, Shown::utilities}, Case{U, Shown::utilities}, Case{f5, Shown::utilities},
                        Case{x, Shown::exit}, Case{X, Shown::exit}, Case{f10, Shown::exit}}) {
    sim_boot();
    Script s({c.key, esc});
    s.then(quit());
    ASSERT_EQ(s.run(), 0) << c.key;
    EXPECT_EQ(shown(s.looks[1]), c.pulldown) << c.key;
    EXPECT_EQ(shown(s.looks[2]), Shown::none) << c.key;  // Escape: back at the bar
    EXPECT_TRUE(bar_intact(s.looks[2])) << c.key;
  }
}

TEST_F(MainMenu, ArrowsGoRoundTheRing) {
  // From each pull-down both ways: CopyDisplay, Utilities, Exit, left to right, wrapping round.
  struct Step {
    uint16_t key;
    Shown then;
  };
  const std::vector<Step> steps = {
      {f3, Shown::copy},      {right, Shown::utilities}, {right, Shown::exit},      {right, Shown::copy},
      {left, Shown::exit},    {left, Shown::utilities},  {left, Shown::copy},       {esc, Shown::none},
      {f5, Shown::utilities}, {left, Shown::copy},       {right, Shown::utilities}, {right, Shown::exit},
      {esc, Shown::none},     {f10, Shown::exit},        {left, Shown::utilities},  {esc, Shown::none},
  };
  std::vector<uint16_t> keys;
  for (const Step& st : steps) keys.push_back(st.key);
  Script s(keys);
  s.then(quit());
  ASSERT_EQ(s.run(), 0);
  for (size_t k = 0; k < steps.size(); ++k) {
    EXPECT_EQ(shown(s.looks[k + 1]), steps[k].then) << k;
    // One pull-down at a time: the others' places show the bar.
    if (steps[k].then != Shown::utilities) {
      EXPECT_EQ(s.looks[k + 1].at(44, 1, 7), "F5-Util") << k;
    }
  }
  EXPECT_TRUE(bar_intact(s.looks[steps.size()]));
}

TEST_F(MainMenu, ExitNoGoesOnAndRemembersNo) {
  Script s({x, n, x});
  s.then({esc}).then(quit());
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(shown(s.looks[2]), Shown::none);
  EXPECT_EQ(s.looks[2].shell.quit, 0);
  const Look& again = s.looks[3];
  EXPECT_EQ(shown(again), Shown::exit);
  EXPECT_EQ(again.at(68, 3, 5), " No  ");
  EXPECT_EQ(again.attr(68, 3), 0x70);  // highlighted: black on light grey
  EXPECT_EQ(again.attr(69, 2), 0x71);  // Yes normal, its hot letter inverted
  EXPECT_EQ(again.attr(70, 2), 0x17);
}

// The credit line of the About box (row 2 of the box at column 20, row 14).
std::string credit_row(const Look& l) { return l.at(27, 16, 19); }

TEST_F(MainMenu, HiddenSequenceArmsTheCredit) {
  const std::vector<uint16_t> word = {V, E, L, M, O, T, A};
  const std::vector<uint16_t> lower = {v, e, l, m, o, t, a};
  const uint16_t q = 0x1071;
  struct Case {
    const char* what;
    std::vector<uint16_t> keys;  // typed at the bar before U, A
    bool credit;
  };
  const std::vector<Case> cases = {
      {"the sequence", word, true},
      {"in lower case", lower, true},
      {"nothing", {}, false},
      {"a wrong letter in the middle", {V, E, L, q, M, O, T, A}, false},
      {"wrong letter, then the whole sequence", {V, E, L, T, V, E, L, M, O, T, A}, true},
      // The V that breaks VE... is not taken as a new first letter.
      {"the first letter as the wrong one", {V, E, V, E, L, M, O, T, A}, false},
      {"then Space", {V, E, L, M, O, T, A, space}, false},
      {"then Enter", {V, E, L, M, O, T, A, enter}, false},
      {"Escape at the bar restarts it", {V, E, L, esc, M, O, T, A}, false},
      {"Ctrl-C restarts it like any other key", {V, E, L, ctrl_c, M, O, T, A}, false},
      {"a command in the middle does not", {V, E, L, u, esc, M, O, T, A}, true},
      {"nor Setup after it", {V, E, L, M, O, T, A, u, s, esc}, true},
      {"a ring trip", {V, E, L, M, f10, left, esc}, false},
      {"a ring trip in the middle", {V, E, L, M, f10, left, esc, O, T, A}, true},
  };
  for (const Case& c : cases) {
    sim_boot();
    Script s(c.keys);
    s.then({u, a}).then({u, a});  // the second About never shows the credit
    s.then({esc}).then(quit());
    ASSERT_EQ(s.run(), 0) << c.what;
    const size_t first_about = c.keys.size() + 2;
    const Look& about = s.looks[first_about];
    EXPECT_EQ(about.at(27, 15, 10), "DORVAS 1.0") << c.what;
    EXPECT_EQ(credit_row(about), c.credit ? "by Ilvaro Quennadri" : std::string(19, ' ')) << c.what;
    EXPECT_EQ(credit_row(s.looks[first_about + 3]), std::string(19, ' ')) << c.what;
    // Closing the box takes the flag and the count back.
    EXPECT_EQ(s.looks[first_about + 1].hidden.credit_flag, 0) << c.what;
    EXPECT_EQ(s.looks[first_about + 1].hidden.sequence_pos, 0) << c.what;
  }
}

TEST_F(MainMenu, AboutBoxPiecesAndColours) {
  Script s({f5, down, enter});
  s.then({esc}).then(quit());
  ASSERT_EQ(s.run(), 0);
  const Look& l = s.looks[3];
  EXPECT_EQ(l.at(27, 15, 10), "DORVAS 1.0");
  EXPECT_EQ(l.at(27, 17, 19), "Copyright (c) 2026 ");
  EXPECT_EQ(l.at(27, 18, 31), "Merida Link Software Group Ltd ");
  EXPECT_EQ(l.attr(27, 15), 0x1F);
  EXPECT_EQ(l.attr(21, 16), 0x1F);  // the cleared client area, white on blue
  EXPECT_EQ(static_cast<uint8_t>(l.rows[14][20]), 0xD8);
  EXPECT_EQ(l.attr(20, 14), 0x1F);  // the frame, white on blue
  // Any key closes it and the screen under it comes back.
  const Look& after = s.looks[4];
  EXPECT_EQ(after.rows[15], std::string(80, ' '));
  EXPECT_TRUE(bar_intact(after));
}

TEST_F(MainMenu, KeyTypedAheadClosesTheAboutBoxAtOnce) {
  // A and a Space typed right after U; the Space is already waiting when the box is drawn.
  sim_boot();
  Script s({u});
  s.at_key(0, [] {
    sim_key_at(pc_now_ns() + 40 * sim_ms, a);
    sim_key_at(pc_now_ns() + 45 * sim_ms, space);
  });
  s.then({esc}).then(quit());
  ASSERT_EQ(s.run(), 0);
  EXPECT_EQ(s.looks[2].rows[15], std::string(80, ' '));  // no box left standing
  EXPECT_EQ(s.looks[2].hidden.credit_flag, 0);
}

TEST(ScreenPuts, CentresRunsOnAndTakesBothColours) {
  sim_boot();
  vid_init();
  vid_load_charset();
  screen_puts(-1, 5, 14, 4, "ABCD");  // (80 - 4) / 2
  EXPECT_EQ(sim_screen_cell(38, 5), 0x4E41);
  EXPECT_EQ(sim_screen_cell(41, 5), 0x4E44);
  EXPECT_EQ(sim_screen_char(42, 5), ' ');
  screen_puts(78, 5, 15, 1, "XYZ");  // no clipping: past column 79 into the next row
  EXPECT_EQ(sim_screen_cell(79, 5), 0x1F59);
  EXPECT_EQ(sim_screen_cell(0, 6), 0x1F5A);
}

}  // namespace
