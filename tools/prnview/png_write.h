// prnview's PNG: the sheet as an image file with square pixels.
//
// A printer's dots need not be square (an Epson's are 1/120 inch across and 1/72 down), but
// most image viewers show a PNG's pixels square whatever its pHYs chunk says. So the image is
// drawn at one pitch both ways: each pixel shows the sheet's dot under its centre. At or above
// the printer's finer pitch no dot is lost; below it, thin lines may be.
#pragma once

#include <string>

#include "paper/paper.h"

constexpr int prnview_page_gap = 8;  // rows of grey between two pages in the PNG
constexpr int prnview_dpi_max = 1200;

// The pitch when none is asked for: the sheet's finer one, so that every dot shows.
int prnview_default_dpi(const Sheet& sheet);

// Grey PNG at dpi pixels an inch both ways (1 to prnview_dpi_max): paper white, dots black, a
// grey strip between two LaserJet pages; the pitch in the pHYs chunk. Written under a
// temporary name beside path and renamed, so path is either the whole image or untouched.
// 0, or -1 with a message.
int prnview_write_png(const Sheet& sheet, int dpi, const char* path, std::string* error);
