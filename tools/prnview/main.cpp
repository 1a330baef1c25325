// prnview: a print file of Epson 8-pin bit images or LaserJet raster rows, as a PNG page image.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "png_write.h"

namespace {

constexpr const char* usage =
    "usage: prnview PRINT-FILE PNG-FILE\n"
    "Draws what an Epson 8-pin or LaserJet printer would put on paper for PRINT-FILE:\n"
    "Epson on continuous paper 8 inches wide (120 x 72 dots an inch), LaserJet on Letter\n"
    "pages at 75 dots an inch, one after another with a grey strip between pages.\n";

bool read_file(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::vector<uint8_t> data;
  if (!read_file(argv[1], &data)) {
    std::fprintf(stderr, "prnview: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  Sheet sheet;
  std::string error;
  if (paper_read(data.data(), data.size(), &sheet, &error) != 0 ||
      prnview_write_png(sheet, argv[2], &error) != 0) {
    std::fprintf(stderr, "prnview: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
