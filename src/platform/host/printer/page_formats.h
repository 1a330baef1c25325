// A print's page image in the document formats printers take: PNG (the image alone, its
// resolution in pHYs) and PWG raster (a whole sheet of the printer's media with the image on
// it, half an inch from the top left corner).
#pragma once

#include <cstdint>
#include <vector>

#include "paper/paper.h"

// A grey PNG of one bit a pixel. 0, or -1 when libpng failed.
int page_png(const PageImage& page, std::vector<uint8_t>* out);

struct PwgSheet {
  const char* media = "na_letter_8.5x11in";  // the PWG media name
  const char* type = "black_1";              // black_1, sgray_8 or srgb_8
};
// One page of PWG raster at the page image's resolution. 0, or -1 (an unknown media or type).
int page_pwg_raster(const PageImage& page, const PwgSheet& sheet, std::vector<uint8_t>* out);
