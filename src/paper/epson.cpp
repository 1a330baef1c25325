// Epson ESC/P as an 8-pin printer takes it: text advance, line spacing and bit images.
//
// The head moves across in 1/120 inch dots and the paper up in 1/72 inch rows. In a bit-image
// column the most significant bit fires the top pin; the eight pins lie 1/72 inch apart.
// The head stops at the right edge (what goes further is off the paper) and the paper ends
// at the page limit, so no position grows past the sheet.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "paper/paper.h"

namespace {

constexpr int epson_dpi_x = 120;
constexpr int epson_dpi_y = 72;
constexpr int paper_width_dots = 8 * epson_dpi_x;
constexpr int character_dots = epson_dpi_x / 10;  // pica, 10 characters an inch
constexpr int default_spacing_rows = 12;          // 1/6 inch
constexpr int form_rows = 11 * epson_dpi_y;       // an 11-inch form
constexpr int pins = 8;

struct Head {
  int x = 0;                           // dots from the left edge, at most the paper's width
  int y = 0;                           // rows from the top of the paper
  int spacing = default_spacing_rows;  // rows a line feed moves the paper
};

std::string at(size_t offset, const char* what) {
  return std::string(what) + " at offset " + std::to_string(offset);
}

void advance(Head* head, int dots) { head->x = std::min(paper_width_dots, head->x + dots); }

// A bit image of count columns, each dot_width dots wide.
void bit_image(Sheet* sheet, Head* head, const uint8_t* columns, int count, int dot_width) {
  for (int c = 0; c < count && head->x < paper_width_dots; ++c) {
    for (int pin = 0; pin < pins; ++pin)
      if (columns[c] & (0x80 >> pin))
        for (int w = 0; w < dot_width; ++w) sheet->set(head->x + w, head->y + pin);
    advance(head, dot_width);
  }
}

}  // namespace

int paper_read_epson(const uint8_t* data, size_t size, size_t* from, int pages_max, Sheet* out,
                     std::string* why) {
  Sheet sheet;
  sheet.width = paper_width_dots;
  sheet.dpi_x = epson_dpi_x;
  sheet.dpi_y = epson_dpi_y;
  const int rows_max = std::max(0, pages_max) * form_rows;
  Head head;
  size_t i = *from;
  while (i < size) {
    const uint8_t b = data[i];
    if (b == 0x0D) {
      head.x = 0;
      ++i;
    } else if (b == 0x0A || b == 0x0C) {
      const int to = b == 0x0A ? head.y + head.spacing : (head.y / form_rows + 1) * form_rows;
      if (to > rows_max) {
        sheet.cut_short = true;
        break;
      }
      head.y = to;
      if (b == 0x0C) head.x = 0;
      ++i;
    } else if (b >= 0x20 && b != 0x7F && b != 0x1B) {
      advance(&head, character_dots);  // a character: this viewer leaves its cell blank
      ++i;
    } else if (b != 0x1B) {
      ++i;  // another control code: nothing on paper
    } else {
      if (i + 1 >= size) {
        *why = at(i, "ESC cut short");
        return -1;
      }
      const uint8_t command = data[i + 1];
      if (command == '@' || command == '2') {
        head.spacing = default_spacing_rows;
        i += 2;
      } else if (command == 'A') {
        if (i + 2 >= size) {
          *why = at(i, "ESC A cut short");
          return -1;
        }
        head.spacing = data[i + 2] & 0x7F;
        i += 3;
      } else if (command == 'L' || command == 'K') {
        if (i + 3 >= size) {
          *why = at(i, "bit image header cut short");
          return -1;
        }
        const int count = data[i + 2] | (data[i + 3] << 8);
        if (static_cast<size_t>(count) > size - (i + 4)) {
          *why = at(i, "bit image cut short");
          return -1;
        }
        if (head.y + pins > rows_max) {
          sheet.cut_short = true;
          break;
        }
        // ESC L: 120 dots an inch; ESC K: 60, each column two dots wide.
        bit_image(&sheet, &head, data + i + 4, count, command == 'L' ? 1 : 2);
        i += 4 + static_cast<size_t>(count);
      } else if (command == 'E' || command == '*' || command == '&') {
        break;  // a LaserJet print begins
      } else {
        *why = at(i, "an Epson command this viewer does not know");
        return -1;
      }
    }
  }
  sheet.grow_to(sheet.cut_short ? rows_max : head.y);  // the paper fed out after the last line
  sheet.pages = (sheet.height + form_rows - 1) / form_rows;
  *from = i;
  *out = std::move(sheet);
  return 0;
}
