// The LCD picture as a bilevel bitmap, bare or inside the frame of the print and TIFF pictures.
// A pure function of the picture (the printer's own framed_image is not touched), so the web
// server's threads may call the encoders built on it.
#include <cstring>

#include "encode/framed.h"
#include "grab.h"

GrabPicture grab_picture(const LcdImage& lcd, bool framed) {
  GrabPicture p;
  const int lcd_top = framed ? frame_block_bytes / framed_row_bytes : 0;  // rows above the LCD
  const int lcd_left = framed ? 1 : 0;                                    // bytes left of it
  p.width = framed ? grab_framed_width : grab_lcd_width;
  p.height = framed ? grab_framed_height : grab_lcd_height;
  if (framed) {
    // The frame's blocks and border bytes have 0 for black, as the printer takes them.
    for (int y = 0; y < lcd_top; ++y)
      for (int i = 0; i < framed_row_bytes; ++i) {
        p.rows[y][i] = static_cast<uint8_t>(~frame_top_block[y * framed_row_bytes + i]);
        p.rows[lcd_top + lcd_rows + y][i] =
            static_cast<uint8_t>(~frame_bottom_block[y * framed_row_bytes + i]);
      }
    for (int y = 0; y < lcd_rows; ++y) {
      p.rows[lcd_top + y][0] = static_cast<uint8_t>(~frame_left_byte);
      p.rows[lcd_top + y][framed_row_bytes - 1] = static_cast<uint8_t>(~frame_right_byte);
    }
  }
  for (int y = 0; y < lcd_rows; ++y)
    std::memcpy(&p.rows[lcd_top + y][lcd_left], lcd.bytes + y * lcd_row_bytes, lcd_row_bytes);
  return p;
}

bool grab_dark(const GrabPicture& p, int x, int y) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return false;
  return (p.rows[y][x / 8] >> (7 - x % 8)) & 1;
}
