// The screen capture: one request to the calculator, its picture in the program's layout.
#pragma once

#include <cstdint>

// Signed result of every capture, print and store step: 0 success, -10 to 15.
using StatusCode = int16_t;

// 64 x 48 pixels, top row first, bit 7 leftmost, 1 dark.
constexpr int lcd_row_bytes = 8;
constexpr int lcd_rows = 48;
constexpr int lcd_image_bytes = lcd_row_bytes * lcd_rows;  // 384

// The one picture buffer: the picture and room for the two checksum bytes behind it.
struct LcdImage {
  uint8_t bytes[lcd_image_bytes + 2];
};
extern LcdImage lcd_image;

StatusCode capture_screen();
StatusCode capture_ack();
