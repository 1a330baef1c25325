// The sheet as an 8-bit grey PNG, with its dot pitch, pages apart by a grey strip.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "png_write.h"

namespace {

constexpr uint8_t paper = 0xFF, ink = 0x00, gap = 0xA0;

unsigned pixels_per_metre(int dpi) { return static_cast<unsigned>(dpi * 10000.0 / 254.0 + 0.5); }

}  // namespace

int prnview_write_png(const Sheet& sheet, const char* path, std::string* error) {
  if (sheet.width <= 0 || sheet.height <= 0) {
    *error = "nothing was printed";
    return -1;
  }
  const int pages = sheet.page_height > 0 ? sheet.height / sheet.page_height : 1;
  const int height = sheet.height + (pages - 1) * (sheet.page_height > 0 ? prnview_page_gap : 0);
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    *error = std::string(path) + ": " + std::strerror(errno);
    return -1;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    *error = std::string(path) + ": the PNG could not be written";
    return -1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(sheet.width), static_cast<png_uint_32>(height),
               8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, pixels_per_metre(sheet.dpi_x), pixels_per_metre(sheet.dpi_y),
               PNG_RESOLUTION_METER);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(sheet.width));
  for (int y = 0; y < sheet.height; ++y) {
    if (sheet.page_height > 0 && y > 0 && y % sheet.page_height == 0) {
      std::memset(row.data(), gap, row.size());
      for (int g = 0; g < prnview_page_gap; ++g) png_write_row(png, row.data());
    }
    for (int x = 0; x < sheet.width; ++x) row[static_cast<size_t>(x)] = sheet.black(x, y) ? ink : paper;
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) {
    *error = std::string(path) + ": " + std::strerror(errno);
    return -1;
  }
  return 0;
}
