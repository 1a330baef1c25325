// The terminal's cursor style from the BIOS cursor lines.
#include <gtest/gtest.h>

#include "platform/host/term_cursor.h"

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

}  // namespace
