// The TIFF file of a picture: the framed picture (framed.h) as an 80 x 56 uncompressed
// bilevel TIFF, 746 bytes: a fixed 186-byte header, then the 560 framed bytes as pixel data.
// A pure function: no state, safe on any thread.
#pragma once

#include <array>
#include <cstdint>

constexpr int16_t tiff_file_bytes = 746;
constexpr int tiff_header_bytes = 186;  // the pixel data starts here

using TiffBytes = std::array<uint8_t, tiff_file_bytes>;

// picture: the LCD picture's 384 bytes (48 rows of 8, top row first, bit 7 the leftmost pixel,
// a set bit dark), which is black in the file.
TiffBytes tiff_bytes(const uint8_t* picture);
