// The framed picture: the LCD picture inside a white gap, a black frame and a white margin.
//
// 80 by 56 pixels, 10 bytes a row, top row first, bit 7 the leftmost pixel, and here a 0 bit is
// black (the opposite of the LCD picture). The LCD picture sits at pixels 8 to 71 of rows 4 to
// 51; the frame runs along columns 6 and 73 and rows 2 and 53. The printer prints it and the
// TIFF file stores the same 560 bytes as its pixel data, so both take the blocks below.
#pragma once

#include <cstdint>

constexpr int framed_row_bytes = 10;
constexpr int framed_rows = 56;
constexpr int framed_image_bytes = framed_row_bytes * framed_rows;  // 560
constexpr int frame_block_bytes = 40;                               // four rows

// Rows 0 to 3: margin, margin, top of the frame (pixels 6 to 73), the frame's sides.
// clang-format off
inline constexpr uint8_t frame_top_block[frame_block_bytes] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F,
    0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBF};
// Rows 52 to 55: the frame's sides, bottom of the frame, margin, margin.
inline constexpr uint8_t frame_bottom_block[frame_block_bytes] = {
    0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBF,
    0xFC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// clang-format on
// The first and last byte of picture rows 4 to 51: margin, frame side at pixel 6 (73), gap.
constexpr uint8_t frame_left_byte = 0xFD;
constexpr uint8_t frame_right_byte = 0xBF;

// picture: the LCD picture's 384 bytes (48 rows of 8, top row first, bit 7 the leftmost pixel,
// a set bit dark); out: its 560 framed bytes.
void frame_lcd(const uint8_t* picture, uint8_t* out);
