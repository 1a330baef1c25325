// The EPS file of a picture: a fixed PostScript text with the title, date and time patched
// in, the picture as hexadecimal text and a fixed closing text; 3499 bytes, every line ended
// by CR LF. A pure function: no state, safe on any thread.
//
// Layout: the 2065-byte header; 24 picture lines, each 16 picture bytes as a blank and two
// lower-case hex digits, then CR LF (50 bytes); the 234-byte trailer.
#pragma once

#include <array>
#include <cstdint>

constexpr int16_t eps_file_bytes = 3499;
constexpr int eps_header_bytes = 2065;
constexpr int eps_line_picture_bytes = 16;  // picture bytes on one line of text
constexpr int eps_line_bytes = eps_line_picture_bytes * 3 + 2;
constexpr int eps_trailer_bytes = 234;

using EpsBytes = std::array<uint8_t, eps_file_bytes>;

// The clock values an EPS header carries (%%CreationDate: MM/DD/YY HH:MM). Only the year's
// last two digits are written.
struct EpsStamp {
  uint16_t year = 0;
  uint8_t month = 0, day = 0;
  uint8_t hour = 0, minute = 0;
};

// picture: the LCD picture's 384 bytes (48 rows of 8, top row first, bit 7 the leftmost pixel,
// a set bit dark), which prints black. title: its first 12 characters, blank-padded, in
// %%Title.
EpsBytes eps_bytes(const uint8_t* picture, const char* title, const EpsStamp& stamp);
