// The printer's framed picture: the LCD picture framed, and its pixels as the print reads them.
#include "output/frame.h"

#include "platform/pc.h"

FramedImage framed_image;

namespace {
PcResetHook reset_hook{[] { framed_image = {}; }};
}  // namespace

void frame_picture(const LcdImage* picture) { frame_lcd(picture->bytes, framed_image.bytes); }

bool frame_pixel_black(int row, int column) {
  if (row < 0 || row >= framed_rows || column < 0 || column >= framed_row_bytes * 8) return false;
  const uint8_t byte = framed_image.bytes[framed_row_bytes * row + column / 8];
  return (byte & (1 << (7 - column % 8))) == 0;
}
