// The framed picture the printer output prints: its layout and blocks are encode/framed.h's,
// which the TIFF file stores as its pixel data too.
#pragma once

#include <cstdint>

#include "encode/framed.h"
#include "link/capture.h"

struct FramedImage {
  uint8_t bytes[framed_image_bytes];
};
extern FramedImage framed_image;  // the one framed picture, rebuilt for every print

void frame_picture(const LcdImage* picture);
// Pixel (row, column) of the framed picture is black; a negative row or a column above 79 is
// white.
bool frame_pixel_black(int row, int column);
