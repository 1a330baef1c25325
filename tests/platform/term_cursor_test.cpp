// The terminal's cursor style from the BIOS cursor lines, and its colour from the cell's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/bios_video.h"
#include "platform/host/host.h"
#include "platform/host/terminal/term_cursor.h"
#include "platform/host/terminal/terminal.h"
#include "platform/pc.h"
#include "xterm_pty.h"

namespace {

TEST(TermCursor, TheLinesChooseUnderlineOrBlock) {
  const struct {
    const char* name;
    uint8_t start, end, height;
    CursorStyle style;
  } cases[] = {
      {"CGA underline (the emulated VGA default)", 0x06, 0x07, 8, CursorStyle::underline},
      {"VGA underline", 0x0D, 0x0E, 16, CursorStyle::underline},
      {"EGA and MDA underline", 0x0B, 0x0C, 14, CursorStyle::underline},
      {"full block", 0x00, 0x0F, 16, CursorStyle::block},
      {"lower half", 0x08, 0x0F, 16, CursorStyle::block},
      {"just below half", 0x09, 0x0F, 16, CursorStyle::underline},
      {"split round the cell", 0x0E, 0x01, 16, CursorStyle::block},
      {"no cell height kept: 8 lines", 0x06, 0x07, 0, CursorStyle::underline},
      {"the hide bit is not a line", 0x26, 0x07, 8, CursorStyle::underline},
  };
  for (const auto& c : cases) EXPECT_EQ(term_cursor_style(c.start, c.end, c.height), c.style) << c.name;
}

TEST(TermCursor, TheColourIsTheVgasForegroundColour) {
  const struct {
    uint8_t fg;
    const char* sequence;
  } cases[] = {{0, "\x1b]12;#000000\x07"}, {1, "\x1b]12;#0000AA\x07"},  {6, "\x1b]12;#AA5500\x07"},
               {7, "\x1b]12;#AAAAAA\x07"}, {14, "\x1b]12;#FFFF55\x07"}, {15, "\x1b]12;#FFFFFF\x07"}};
  for (const auto& c : cases) {
    char out[32];
    term_cursor_colour_sequence(c.fg, out, sizeof out);
    EXPECT_STREQ(out, c.sequence) << static_cast<int>(c.fg);
  }
}

// On a terminal that answers the colour query (an xterm, here the test at the pty's far side):
// the cursor shown gets its cell's colour, and the way out gives back the one the terminal
// told, not its default. Exit code 0 when the bytes came in that order.
[[noreturn]] void colour_told_is_given_back() {
  const int master = xterm_pty_taken().master;
  const char answer[] = "\x1b]12;rgb:1234/5678/9abc\x1b\\";
  if (write(master, answer, sizeof answer - 1) != static_cast<ssize_t>(sizeof answer - 1)) std::_Exit(4);
  bios_video_set_cursor_shape(0x0607);
  bios_video_set_cursor_pos(0, 5, 5);     // on a blank of the mode set's light grey on black
  for (int i = 0; i < 4; ++i) pc_idle();  // the answer read, the screen flushed
  pc_run_stop_steps();                    // every way out's restore
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  const size_t asked = out.find("\x1b]12;?\x07"), set = out.find("\x1b]12;#AAAAAA\x07");
  const size_t back = out.find("\x1b]12;rgb:1234/5678/9abc\x07");
  if (asked == std::string::npos) std::_Exit(5);
  if (set == std::string::npos || set < asked) std::_Exit(6);
  if (back == std::string::npos || back < set) std::_Exit(7);
  if (out.find("\x1b]112\x07") != std::string::npos) std::_Exit(8);
  std::_Exit(0);
}

TEST(TermCursorDeathTest, TheColourTheTerminalToldIsGivenBack) {
  EXPECT_EXIT(colour_told_is_given_back(), testing::ExitedWithCode(0), "");
}

}  // namespace
