// The file-name box, the file-exists box, the disk-error box and the Name column, on the sim
// screen with scripted keys.
#include <gtest/gtest.h>

#include <cstring>

#include "output/file_dialogs.h"
#include "output_fixture.h"
#include "platform/sim/sim_drives.h"
#include "platform/sim/sim_screen.h"
#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/stack.h"

namespace {

constexpr uint16_t enter = key_enter, esc = key_escape, left = key_left, right = key_right, up = key_up,
                   down = key_down, del = key_delete, home = key_home, end = key_end,
                   backspace = key_backspace;

struct NameCase {
  const char* typed;                     // characters, then the keys below, then Enter
  std::initializer_list<uint16_t> then;  // keys after the characters
  const char* more;                      // characters after those keys
  const char* name;
};

const NameCase name_cases[] = {
    {"readme", {}, "", "README"},
    {"1abc", {}, "", "ABC"},   // a name begins with a letter
    {"a-b", {}, "", "AB"},     // punctuation is refused
    {"a'1b", {}, "", "A'1B"},  // apostrophe and digit after the first letter
    {"'a", {}, "", "A"},
    {"ABCDEFGHIJ", {}, "", "ABCDEFGJ"},               // the last position is overwritten
    {"ABC", {left, left}, " ", "A"},                  // a blank clears the rest
    {"ABC", {home, end, right, right}, "D", "ABCD"},  // Right stops at the end mark
    {"ABC", {left, left, left, del}, "", "BC"},
    {"ABC", {left, del}, "X", "ABX"},          // Delete pulls the end mark back
    {"ABC", {backspace}, "X", "ABX"},          // Backspace only moves
    {"AB\x01\x7f\xe9", {0x3B00}, "C", "ABC"},  // control, DEL, above 7Fh, F1
    {"ABCDEFGH", {left, left, left}, " ", "ABCD"},
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.typed << " -> " << c.name; }

class AskFilename : public testing::TestWithParam<NameCase> {};

TEST_P(AskFilename, TypedKeysGiveTheName) {
  const NameCase& c = GetParam();
  output_boot();
  uint64_t t = type_text(sim_now_ns(), c.typed);
  t = keys_from(t, c.then);
  t = type_text(t, c.more);
  keys_from(t, {enter});
  char name[13] = "OLD";
  EXPECT_EQ(ask_filename(name), 0);
  EXPECT_STREQ(name, c.name);
}

INSTANTIATE_TEST_SUITE_P(Keys, AskFilename, testing::ValuesIn(name_cases));

TEST(AskFilenameBox, DrawsThePromptAndFieldThenLeavesTheScreenAsItWas) {
  output_boot();
  const std::string before = screen_row(19);
  uint64_t t = type_text(sim_now_ns(), "ab");
  ScreenShot shot;
  screen_shot_at(t + 5 * sim_ms, &shot);
  keys_from(t, {enter});
  char name[13];
  ASSERT_EQ(ask_filename(name), 0);
  ASSERT_TRUE(shot.taken);
  // Shown at column 20, row 14: buffer (4, 1) is screen (24, 15).
  EXPECT_EQ(shot.rows[15].substr(24, 32), "Please enter the filename in the");
  EXPECT_EQ(shot.rows[16].substr(24, 30), "space below.  Press ENTER when");
  EXPECT_EQ(shot.rows[17].substr(24, 30), "completed or ESCAPE to cancel.");
  EXPECT_EQ(shot.rows[19].substr(30, 8), "AB      ");
  for (int c = 30; c < 38; ++c) EXPECT_EQ(shot.cells[19][c] >> 8, 0x71) << c;  // blue on grey
  EXPECT_EQ(shot.cells[15][24] >> 8, 0x1F);                                    // white on blue
  // The cursor after two characters: position 2 of the field.
  EXPECT_TRUE(shot.cursor_visible);
  EXPECT_EQ(shot.cursor_col, 32);
  EXPECT_EQ(shot.cursor_row, 19);
  EXPECT_EQ(screen_row(19), before);
  EXPECT_EQ(display_info.cursor_shape, 0);
  EXPECT_EQ(shell_windows.message->level, 0);
}

TEST(AskFilenameBox, EscapeLeavesTheBufferAlone) {
  output_boot();
  keys_from(type_text(sim_now_ns(), "abc"), {esc});
  char name[13] = "KEEP.TIF";
  EXPECT_EQ(ask_filename(name), -1);
  EXPECT_STREQ(name, "KEEP.TIF");
  EXPECT_EQ(display_info.cursor_shape, 0);
}

TEST(AskFilenameBox, EnterOnAnEmptyFieldKeepsTheBoxOpen) {
  output_boot();
  // Enter on nothing, then a blank-cleared field: both empty; then a name.
  uint64_t t = keys({enter});
  t = type_text(t, "ab");
  t = keys_from(t, {left, left});
  t = type_text(t, " ");
  t = keys_from(t, {enter});
  ScreenShot shot;
  screen_shot_at(t + 5 * sim_ms, &shot);
  keys_from(type_text(t, "z"), {enter});
  char name[13] = "OLD";
  EXPECT_EQ(ask_filename(name), 0);
  EXPECT_STREQ(name, "Z");
  ASSERT_TRUE(shot.taken);
  EXPECT_EQ(shot.cursor_col, 30);  // back at the first position, the box still up
  EXPECT_TRUE(shot.cursor_visible);
  EXPECT_EQ(shot.rows[15].substr(24, 6), "Please");
}

TEST(AskFilenameBox, EscapeAfterAnEmptyEnterGivesAnEmptyBuffer) {
  output_boot();
  keys({enter, esc});
  char name[13] = "OLD";
  EXPECT_EQ(ask_filename(name), -1);
  EXPECT_STREQ(name, "");
}

struct ExistsCase {
  std::initializer_list<uint16_t> keys;
  int16_t answer;
};

const ExistsCase exists_cases[] = {
    {{enter}, 0},
    {{'o'}, 0},
    {{'R'}, 1},
    {{'s'}, 2},
    {{'e'}, 3},
    {{esc}, 2},
    {{up, enter}, 3},
    {{down, down, enter}, 2},
    {{'x', 0x3B00, '1', down, enter}, 1},  // unknown keys do nothing
    {{up, up, up, up, up, enter}, 3},
};

TEST(FileExistsBox, KeysGiveTheChoice) {
  for (const ExistsCase& c : exists_cases) {
    output_boot();
    keys(c.keys);
    EXPECT_EQ(file_exists_box("A.TIF"), c.answer) << "case " << (&c - exists_cases);
  }
}

// The highlight: blue on light grey over the whole line; the other lines light grey on blue
// with the hot letter reversed.
void expect_highlight(const ScreenShot& s, int selected) {
  for (int i = 0; i < 4; ++i) {
    const int row = 14 + 2 + i;
    const uint16_t line_attr = i == selected ? 0x71 : 0x17;
    EXPECT_EQ(s.cells[row][24 + 2] >> 8, line_attr) << i;
    EXPECT_EQ(s.cells[row][24 + 29] >> 8, line_attr) << i;
    EXPECT_EQ(s.cells[row][25] >> 8, 0x71) << i;  // the hot letter in both cases
  }
}

TEST(FileExistsBox, OpensOnThePreviousAnswer) {
  output_boot();
  ScreenShot first, second;
  uint64_t t = keys({});
  screen_shot_at(t + 10 * sim_ms, &first);
  keys_from(t + 10 * sim_ms, {'r'});
  EXPECT_EQ(file_exists_box("ABCDEFGH.TIF"), 1);
  ASSERT_TRUE(first.taken);
  EXPECT_EQ(first.rows[14 + 1].substr(22, 35), "File  ABCDEFGH.TIF  already exists.");
  EXPECT_EQ(first.rows[16].substr(24, 30), " OVERWRITE the existing file. ");
  EXPECT_EQ(first.rows[19].substr(24, 30), " EXIT, quit saving files.     ");
  expect_highlight(first, 0);
  t = sim_now_ns();
  screen_shot_at(t + 10 * sim_ms, &second);
  keys_from(t + 10 * sim_ms, {down, enter});
  EXPECT_EQ(file_exists_box("B.TIF"), 2);
  expect_highlight(second, 1);
  EXPECT_EQ(sim_bells(), 2);
  EXPECT_EQ(shell_windows.file_exists->level, 0);
}

struct DiskErrorCase {
  int16_t cancel_only;
  std::initializer_list<uint16_t> keys;
  int16_t answer;
};

const DiskErrorCase disk_error_cases[] = {
    {0, {enter}, 0},        {0, {'r'}, 0},           {0, {'C'}, 1},        {0, {esc}, 1},
    {0, {down, enter}, 1},  {0, {up, up, enter}, 0}, {0, {'x', enter}, 0}, {1, {'r', enter}, 1},
    {1, {up, 'R', esc}, 1}, {1, {'c'}, 1},
};

TEST(DiskErrorBox, KeysGiveTheAnswer) {
  for (const DiskErrorCase& c : disk_error_cases) {
    output_boot();
    keys(c.keys);
    EXPECT_EQ(disk_error_box(c.cancel_only), c.answer) << "case " << (&c - disk_error_cases);
    EXPECT_EQ(sim_keys_left(), 0);  // no key answered early
  }
}

struct DeviceTextCase {
  uint16_t device, code;
  const char* line1;  // from screen column 22 (buffer 2 of the box at 20)
  const char* line2;  // from screen column 26
};

const DeviceTextCase device_text_cases[] = {
    {0x0002, 2, "  A Disk Error Occurred on Drive  C:", "Disk Drive not Ready. "},
    {0x0100, 0, "  A Disk Error Occurred on Drive  A:", "Write Protected Disk. "},
    {0x0003, 0x710A, "  A Disk Error Occurred on Drive  D:", "Disk Write Error.     "},
    {0x8000, 12, "  An Unknown Error occurred:", "General Disk Failure. "},
    {0x0002, 15, "  A Disk Error Occurred on Drive  C:", "Invalid Disk Change.  "},
    {0x0002, 13, "  A Disk Error Occurred on Drive  C:", "                      "},
    {0x0002, 16, "  A Disk Error Occurred on Drive  C:", "                      "},
};

TEST(DiskErrorBox, ShowsTheDriveAndTheDeviceErrorText) {
  for (const DeviceTextCase& c : device_text_cases) {
    SCOPED_TRACE(c.line2);
    output_boot();
    shell.crit_device = c.device;
    shell.crit_code = c.code;
    ScreenShot shot;
    const uint64_t t = sim_now_ns() + 10 * sim_ms;
    screen_shot_at(t, &shot);
    keys_from(t, {esc});
    EXPECT_EQ(disk_error_box(0), 1);
    ASSERT_TRUE(shot.taken);
    EXPECT_EQ(shot.rows[15].substr(22, std::strlen(c.line1)), c.line1);
    EXPECT_EQ(shot.rows[16].substr(26, 22), c.line2);
    EXPECT_EQ(shot.cells[15][26] >> 8, 0x4F);  // white on red
  }
}

TEST(DiskErrorBox, HighlightsRetryOrCancelAlone) {
  output_boot();
  ScreenShot both, alone;
  uint64_t t = sim_now_ns() + 10 * sim_ms;
  screen_shot_at(t, &both);
  keys_from(t, {enter});
  EXPECT_EQ(disk_error_box(0), 0);
  EXPECT_EQ(both.rows[18].substr(28, 23), " Retry the operation.  ");
  EXPECT_EQ(both.rows[19].substr(28, 23), " Cancel the operation. ");
  EXPECT_EQ(both.cells[18][30] >> 8, 0x74);  // selected: red on light grey
  EXPECT_EQ(both.cells[19][30] >> 8, 0x47);  // normal: light grey on red
  EXPECT_EQ(both.cells[19][29] >> 8, 0x74);  // its hot letter C
  t = sim_now_ns() + 10 * sim_ms;
  screen_shot_at(t, &alone);
  keys_from(t, {enter});
  EXPECT_EQ(disk_error_box(1), 1);
  EXPECT_EQ(alone.rows[18].substr(28, 23), std::string(23, ' '));
  EXPECT_EQ(alone.cells[19][30] >> 8, 0x74);
  EXPECT_EQ(shell.crit_device, 0);  // the box does not clear the record (nor set it)
}

TEST(StatusName, RewritesTheNameColumnOfOneRow) {
  output_boot();
  Window* w = shell_windows.status_list;
  win_clear(w, nullptr, palette.light_grey, palette.blue, ' ');
  win_show(w, 20, 6, 1);
  status_name_update("COPYDISP", 3);
  status_name_update("AB", 3);
  // Client (4, 3) is screen column 20 + 1 + 4, row 6 + 1 + 3.
  EXPECT_EQ(screen_row(10).substr(25, 8), "AB      ");
  EXPECT_EQ(sim_screen_cell(25, 10) >> 8, 0x17);
}

}  // namespace
