// LaserJet PCL as far as raster graphics go: reset, page eject, line feed, raster rows.
//
// Positions are kept in PCL units of 1/300 inch. Raster rows at 75 dots per inch are four units
// high; a row's first data byte holds its leftmost eight dots, most significant bit first.
// Rows start at the left edge (ESC * r 0 A) or at the cursor (1 A) and move the cursor down.
// A page is ejected by a form feed or a reset, when anything was put on it. The cursor stops at
// the bottom of the page (the next row goes on a new page, however far it was sent), and the
// pages end at the page limit, so no position grows past the sheet.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>

#include "paper/paper.h"

namespace {

constexpr int units_per_inch = 300;
constexpr int raster_dpi = 75;
constexpr int units_per_dot = units_per_inch / raster_dpi;
constexpr int page_width_dots = (85 * raster_dpi + 9) / 10;  // 8.5 inches, rounded up
constexpr int page_height_dots = 11 * raster_dpi;
constexpr int page_height_units = page_height_dots * units_per_dot;
constexpr int line_units = units_per_inch / 6;
constexpr int64_t value_limit = int64_t{1} << 40;  // beyond any print file's bytes

struct Pcl {
  int x = 0, y = 0;     // the cursor, in units from the top left of the page; y at most its bottom
  int raster_left = 0;  // dots from the left edge where raster rows begin
  bool raster_on = false;
  bool page_marked = false;
  int page = 0;  // the page being printed, from 0
  int pages_max = 0;
};

std::string at(size_t offset, const std::string& what) {
  return what + " at offset " + std::to_string(offset);
}

void eject(Pcl* p) {
  if (!p->page_marked) return;
  ++p->page;
  p->page_marked = false;
  p->x = p->y = 0;
}

void reset(Pcl* p) {
  eject(p);
  p->x = p->y = 0;
  p->raster_on = false;
}

void down(Pcl* p, int units) { p->y = std::min(page_height_units, p->y + units); }

// False when the row would begin a page past the limit.
bool raster_row(Sheet* sheet, Pcl* p, const uint8_t* bytes, size_t count) {
  if (!p->raster_on) {  // an implicit start at the cursor
    p->raster_on = true;
    p->raster_left = p->x / units_per_dot;
  }
  if (p->y / units_per_dot >= page_height_dots) {  // past the bottom: on to the next page
    p->page_marked = true;
    eject(p);
  }
  if (p->page >= p->pages_max) return false;
  const int row = p->page * page_height_dots + p->y / units_per_dot;
  sheet->grow_to((p->page + 1) * page_height_dots);
  // Bytes past the right edge are off the paper.
  const size_t shown =
      std::min(count, static_cast<size_t>(std::max(0, page_width_dots - p->raster_left) + 7) / 8);
  for (size_t i = 0; i < shown; ++i)
    for (int bit = 0; bit < 8; ++bit)
      if (bytes[i] & (0x80 >> bit)) sheet->set(p->raster_left + 8 * static_cast<int>(i) + bit, row);
  p->page_marked = true;
  down(p, units_per_dot);
  return true;
}

}  // namespace

int paper_read_laserjet(const uint8_t* data, size_t size, size_t* from, int pages_max, Sheet* out,
                        std::string* why) {
  Sheet sheet;
  sheet.width = page_width_dots;
  sheet.dpi_x = sheet.dpi_y = raster_dpi;
  sheet.page_height = page_height_dots;
  Pcl p{.pages_max = pages_max};
  size_t i = *from;
  while (i < size && !sheet.cut_short) {
    const uint8_t b = data[i];
    if (b != 0x1B) {
      if (b == 0x0D) p.x = 0;
      if (b == 0x0A) down(&p, line_units);
      if (b == 0x0C) eject(&p);
      ++i;  // text and other control codes put nothing this viewer draws
      continue;
    }
    if (i + 1 >= size) {
      *why = at(i, "ESC cut short");
      return -1;
    }
    const uint8_t c1 = data[i + 1];
    if (c1 == '@' || c1 == '2' || c1 == 'A' || c1 == 'L' || c1 == 'K') break;  // an Epson print begins
    if (c1 == 'E') {
      reset(&p);
      i += 2;
      continue;
    }
    if (c1 < 0x21 || c1 > 0x2F) {
      *why = at(i, "a two-character escape this viewer does not know");
      return -1;
    }
    // A parameterised command: ESC, c1, a group letter, then values each ended by a parameter
    // letter, lower case while more follow, upper case for the last.
    if (i + 2 >= size) {
      *why = at(i, "command cut short");
      return -1;
    }
    const uint8_t group = data[i + 2];
    size_t j = i + 3;
    for (;;) {
      bool negative = false;
      if (j < size && (data[j] == '+' || data[j] == '-')) negative = data[j++] == '-';
      // A value stops growing past any count a file can hold: a long run of digits neither
      // overflows nor wraps round to a small count.
      int64_t value = 0;
      for (; j < size && std::isdigit(data[j]); ++j)
        if (value < value_limit) value = value * 10 + (data[j] - '0');
      if (j < size && data[j] == '.')
        while (++j < size && std::isdigit(data[j])) {
        }
      if (j >= size) {
        *why = at(i, "command cut short");
        return -1;
      }
      if (negative) value = -value;
      const uint8_t param = data[j++];
      const bool last = param >= 0x40 && param <= 0x5E;
      const char letter = static_cast<char>(std::toupper(param));
      if (c1 == '*' && group == 't' && letter == 'R' && value != raster_dpi) {
        *why = at(i, "raster graphics at " + std::to_string(value) + " dpi (this viewer reads 75)");
        return -1;
      }
      if (c1 == '*' && group == 'r' && letter == 'A') {
        p.raster_on = true;
        p.raster_left = value == 1 ? p.x / units_per_dot : 0;
      }
      if (c1 == '*' && group == 'r' && (letter == 'B' || letter == 'C')) p.raster_on = false;
      if (c1 == '*' && group == 'b' && letter == 'W') {
        if (value < 0 || static_cast<uint64_t>(value) > size - j) {
          *why = at(i, "raster row cut short");
          return -1;
        }
        if (!raster_row(&sheet, &p, data + j, static_cast<size_t>(value))) {
          sheet.cut_short = true;
          j = i;  // the command that did not fit is not read
          break;
        }
        j += static_cast<size_t>(value);
      }
      if (last) break;
    }
    i = j;
  }
  eject(&p);
  sheet.pages = p.page;
  sheet.grow_to(sheet.pages * page_height_dots);
  *from = i;
  *out = std::move(sheet);
  return 0;
}
