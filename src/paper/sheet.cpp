// The sheet and the choice of command language.
#include "paper/paper.h"

void Sheet::grow_to(int new_height) {
  if (new_height <= height) return;
  dots.resize(static_cast<size_t>(width) * static_cast<size_t>(new_height), 0);
  height = new_height;
}

void Sheet::set(int x, int y) {
  if (x < 0 || x >= width || y < 0) return;
  grow_to(y + 1);
  dots[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = 1;
}

bool Sheet::black(int x, int y) const {
  if (x < 0 || x >= width || y < 0 || y >= height) return false;
  return dots[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0;
}

namespace {

// The first escape sequence tells the languages apart: a LaserJet file opens with a reset
// (ESC E) or a PCL command (ESC * or ESC &); an Epson file with ESC @, ESC 2, ESC A, ESC L
// or ESC K.
int detect(const uint8_t* data, size_t size, PrintFamily* family) {
  for (size_t i = 0; i + 1 < size; ++i) {
    if (data[i] != 0x1B) continue;
    switch (data[i + 1]) {
      case 'E': case '*': case '&':
        *family = PrintFamily::laserjet;
        return 0;
      case '@': case '2': case 'A': case 'L': case 'K':
        *family = PrintFamily::epson;
        return 0;
      default:
        return -1;
    }
  }
  return -1;
}

}  // namespace

int paper_read(const uint8_t* data, size_t size, Sheet* out, std::string* error) {
  PrintFamily family{};
  if (detect(data, size, &family) != 0) {
    *error = "no Epson or LaserJet graphics commands found";
    return -1;
  }
  return family == PrintFamily::epson ? paper_read_epson(data, size, out, error)
                                      : paper_read_laserjet(data, size, out, error);
}
