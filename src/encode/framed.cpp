// Framing the LCD picture for print and file.
#include "encode/framed.h"

#include <cstring>

namespace {
// Builds the framed picture in one pass over out: 40 bytes of top block, 48 rows of 10 bytes and
// 40 bytes of bottom block, 560 in all.
constexpr int lcd_rows = 48, lcd_row_bytes = 8;
static_assert(frame_block_bytes * 2 + lcd_rows * framed_row_bytes == framed_image_bytes);
static_assert(lcd_row_bytes + 2 == framed_row_bytes);
}  // namespace

void frame_lcd(const uint8_t* picture, uint8_t* out) {
  std::memcpy(out, frame_top_block, frame_block_bytes);
  out += frame_block_bytes;
  for (int row = 0; row < lcd_rows; ++row) {
    *out++ = frame_left_byte;
    // Inverted because a 0 bit is black here: 81h becomes 7Eh.
    for (int i = 0; i < lcd_row_bytes; ++i) *out++ = static_cast<uint8_t>(~picture[row * lcd_row_bytes + i]);
    *out++ = frame_right_byte;
  }
  std::memcpy(out, frame_bottom_block, frame_block_bytes);
}
