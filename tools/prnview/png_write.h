// prnview's PNG: the sheet as an image file.
#pragma once

#include <string>

#include "paper/paper.h"

// Gray PNG: paper white, dots black, a grey strip between two LaserJet pages; the dot pitch in
// the pHYs chunk. 0, or -1 with a message.
int prnview_write_png(const Sheet& sheet, const char* path, std::string* error);
constexpr int prnview_page_gap = 8;  // rows of grey between two pages in the PNG
