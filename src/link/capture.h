// The screen capture: one request to the calculator, its picture in the program's layout.
#pragma once

#include <cstdint>

// Signed result of every capture, print and store step: 0 success, -10 to 15.
using StatusCode = int16_t;

constexpr int lcd_image_bytes = 384;  // 64 x 48 pixels, 8 bytes a row, bit 7 leftmost, 1 dark

// The one picture buffer: the picture and room for the two checksum bytes behind it.
struct LcdImage {
  uint8_t bytes[lcd_image_bytes + 2];
};
extern LcdImage lcd_image;

StatusCode capture_screen();
StatusCode capture_ack();
