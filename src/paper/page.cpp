// A print as one page image: the inked part of the sheet at the resolution a printer wants.
#include <algorithm>
#include <numeric>
#include <utility>

#include "paper/paper.h"

int paper_square_dpi(const Sheet& sheet) { return std::lcm(sheet.dpi_x, sheet.dpi_y); }

bool paper_page(const Sheet& sheet, int dpi_x, int dpi_y, PageImage* out) {
  int left = sheet.width, right = -1, top = sheet.height, bottom = -1;
  for (int y = 0; y < sheet.height; ++y)
    for (int x = 0; x < sheet.width; ++x)
      if (sheet.black(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  if (right < 0) return false;
  // Each pixel takes the dot under its centre, so a whole multiple of the dot pitch repeats
  // every dot exactly and the page measures on paper what the printer's dots measured.
  PageImage page;
  page.dpi_x = dpi_x;
  page.dpi_y = dpi_y;
  const auto scaled = [](int dots, int to, int from) {
    return static_cast<int>((static_cast<int64_t>(dots) * to + from / 2) / from);
  };
  page.width = scaled(right - left + 1, dpi_x, sheet.dpi_x);
  page.height = scaled(bottom - top + 1, dpi_y, sheet.dpi_y);
  page.ink.resize(static_cast<size_t>(page.width) * static_cast<size_t>(page.height));
  for (int py = 0; py < page.height; ++py) {
    const int y = top + static_cast<int>((2 * static_cast<int64_t>(py) + 1) * sheet.dpi_y / (2 * dpi_y));
    for (int px = 0; px < page.width; ++px) {
      const int x = left + static_cast<int>((2 * static_cast<int64_t>(px) + 1) * sheet.dpi_x / (2 * dpi_x));
      page.ink[static_cast<size_t>(py) * static_cast<size_t>(page.width) + static_cast<size_t>(px)] =
          sheet.black(x, y) ? 1 : 0;
    }
  }
  *out = std::move(page);
  return true;
}
