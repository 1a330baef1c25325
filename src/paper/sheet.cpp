// The sheet and the choice of command language.
#include <cstdint>
#include <string>
#include <utility>

#include "paper/paper.h"

namespace {

size_t row_bytes(int width) { return (static_cast<size_t>(width) + 7) / 8; }

size_t byte_at(int width, int x, int y) {
  return static_cast<size_t>(y) * row_bytes(width) + static_cast<size_t>(x) / 8;
}

uint8_t bit_at(int x) { return static_cast<uint8_t>(0x80 >> (x % 8)); }

// The first escape sequence from data on tells the languages apart: a LaserJet file opens
// with a reset (ESC E) or a PCL command (ESC * or ESC &); an Epson file with ESC @, ESC 2,
// ESC A, ESC L or ESC K. Each reader stops where the other language's commands begin.
int detect(const uint8_t* data, size_t size, PrintFamily* family) {
  for (size_t i = 0; i + 1 < size; ++i) {
    if (data[i] != 0x1B) continue;
    switch (data[i + 1]) {
      case 'E':
      case '*':
      case '&': *family = PrintFamily::laserjet; return 0;
      case '@':
      case '2':
      case 'A':
      case 'L':
      case 'K': *family = PrintFamily::epson; return 0;
      default: return -1;
    }
  }
  return -1;
}

}  // namespace

void Sheet::grow_to(int new_height) {
  if (new_height <= height) return;
  dots.resize(static_cast<size_t>(new_height) * row_bytes(width), 0);
  height = new_height;
}

void Sheet::set(int x, int y) {
  if (x < 0 || x >= width || y < 0) return;
  grow_to(y + 1);
  dots[byte_at(width, x, y)] |= bit_at(x);
}

bool Sheet::black(int x, int y) const {
  if (x < 0 || x >= width || y < 0 || y >= height) return false;
  return (dots[byte_at(width, x, y)] & bit_at(x)) != 0;
}

int paper_read_prints(const uint8_t* data, size_t size, std::vector<Sheet>* out, std::string* why) {
  std::vector<Sheet> sheets;
  Sheet blank;  // what an empty stream put on paper: nothing
  int pages_left = paper_page_limit;
  size_t at = 0;
  while (at < size) {
    PrintFamily family{};
    if (detect(data + at, size - at, &family) != 0) {
      *why = "no Epson or LaserJet graphics commands found";
      if (at > 0) *why += " from offset " + std::to_string(at);
      return -1;
    }
    Sheet sheet;
    const size_t from = at;
    const int r = family == PrintFamily::epson
                      ? paper_read_epson(data, size, &at, pages_left, &sheet, why)
                      : paper_read_laserjet(data, size, &at, pages_left, &sheet, why);
    if (r != 0) return -1;
    if (at == from) {  // a reader always takes its own language's first command
      *why = "the stream could not be read from offset " + std::to_string(at);
      return -1;
    }
    pages_left -= sheet.pages;
    const bool cut = sheet.cut_short || (pages_left <= 0 && at < size);
    if (sheet.height > 0)
      sheets.push_back(std::move(sheet));
    else if (sheets.empty())
      blank = std::move(sheet);
    if (cut) {
      if (sheets.empty()) sheets.push_back(std::move(blank));
      sheets.back().cut_short = true;
      break;
    }
  }
  if (sheets.empty()) sheets.push_back(std::move(blank));
  *out = std::move(sheets);
  return 0;
}

int paper_read(const uint8_t* data, size_t size, Sheet* out, std::string* why) {
  std::vector<Sheet> sheets;
  if (paper_read_prints(data, size, &sheets, why) != 0) return -1;
  if (sheets.size() != 1) {
    *why = "prints in both Epson and LaserJet commands";
    return -1;
  }
  *out = std::move(sheets[0]);
  return 0;
}
