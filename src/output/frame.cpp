// Framing the LCD picture for print and file.
#include "output/frame.h"

#include <cstring>

#include "platform/pc.h"

FramedImage framed_image;

namespace {
PcResetHook reset_hook{[] { framed_image = {}; }};
}  // namespace

void frame_picture(const LcdImage* picture) {
  uint8_t* out = framed_image.bytes;
  std::memcpy(out, frame_top_block, frame_block_bytes);
  out += frame_block_bytes;
  for (int row = 0; row < lcd_rows; ++row) {
    *out++ = frame_left_byte;
    for (int i = 0; i < lcd_row_bytes; ++i)
      *out++ = static_cast<uint8_t>(~picture->bytes[row * lcd_row_bytes + i]);
    *out++ = frame_right_byte;
  }
  std::memcpy(out, frame_bottom_block, frame_block_bytes);
}

bool frame_pixel_black(int row, int column) {
  if (row < 0 || row >= framed_rows || column < 0 || column >= framed_row_bytes * 8) return false;
  const uint8_t byte = framed_image.bytes[framed_row_bytes * row + column / 8];
  return (byte & (1 << (7 - column % 8))) == 0;
}
