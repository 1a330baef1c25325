// prnview's PNG: the sheet as an image file with square pixels.
//
// A printer's dots need not be square (an Epson's are 1/120 inch across and 1/72 down), but
// most image viewers show a PNG's pixels square whatever its pHYs chunk says. So the image is
// drawn at one pitch both ways: each pixel shows the sheet's dot under its centre. At or above
// the printer's finer pitch no dot is lost; below it, thin lines may be.
#pragma once

#include <string>
#include <vector>

#include "paper/paper.h"

constexpr int prnview_page_gap = 8;  // rows of grey between two pages in the PNG
constexpr int prnview_dpi_max = 1200;

// The pitch when none is asked for: the sheets' finest, so that every dot shows.
int prnview_default_dpi(const std::vector<Sheet>& sheets);

// Grey PNG at dpi pixels an inch both ways (1 to prnview_dpi_max): paper white, dots black;
// the sheets one under another, the Epson strip whole and each LaserJet page apart, a grey
// strip between two and grey beside a sheet narrower than the widest; the pitch in the pHYs
// chunk. Written whole or not at all (whole_file.h). 0, or -1 with the reason in *why ("path:
// reason" when it is the file's).
int prnview_write_png(const std::vector<Sheet>& sheets, int dpi, const char* path, std::string* why);
