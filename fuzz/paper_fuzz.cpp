// Fuzz target: any print file through the Epson and LaserJet readers, as prnview and the CUPS
// binding read it. Nothing may overrun or overflow, and the sheets stay within the page limit
// whatever the stream asks of the paper.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "paper/paper.h"

// Each run frees all it made; a small quarantine of freed blocks keeps a long run's memory low.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<Sheet> sheets;
  std::string error;
  if (paper_read_prints(data, size, &sheets, &error) != 0) {
    if (error.empty()) std::abort();
    return 0;
  }
  int pages = 0;
  for (const Sheet& s : sheets) {
    pages += s.pages;
    const int page_rows = s.page_height > 0 ? s.page_height : 11 * s.dpi_y;
    if (s.height > s.pages * page_rows) std::abort();
    if (s.dots.size() != static_cast<size_t>(s.height) * ((static_cast<size_t>(s.width) + 7) / 8))
      std::abort();
  }
  if (sheets.empty() || pages > paper_page_limit) std::abort();
  // One print's page image, as the CUPS binding makes it, at a pitch that scales each way
  // (a short sheet only: a print is a few inches, and more would only slow the run down).
  Sheet one;
  if (paper_read(data, size, &one, &error) == 0 && one.pages <= 1) {
    PageImage page;
    if (paper_page(one, one.dpi_y, one.dpi_x, &page) &&
        page.ink.size() != static_cast<size_t>(page.width) * static_cast<size_t>(page.height))
      std::abort();
  }
  return 0;
}
