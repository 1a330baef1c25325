// The LCD picture as a bilevel bitmap, bare or inside the frame of the print and TIFF pictures.
#include "grab.h"
#include "output/frame.h"

GrabPicture grab_picture(const LcdImage& lcd, bool framed) {
  GrabPicture p;
  if (!framed) {
    p.width = grab_lcd_width;
    p.height = grab_lcd_height;
    for (int y = 0; y < lcd_rows; ++y)
      for (int i = 0; i < lcd_row_bytes; ++i) p.rows[y][i] = lcd.bytes[y * lcd_row_bytes + i];
    return p;
  }
  // The printer's framed picture, in which a 0 bit is black.
  frame_picture(&lcd);
  p.width = grab_framed_width;
  p.height = grab_framed_height;
  for (int y = 0; y < framed_rows; ++y)
    for (int i = 0; i < framed_row_bytes; ++i)
      p.rows[y][i] = static_cast<uint8_t>(~framed_image.bytes[y * framed_row_bytes + i]);
  return p;
}

bool grab_dark(const GrabPicture& p, int x, int y) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return false;
  return (p.rows[y][x / 8] >> (7 - x % 8)) & 1;
}
