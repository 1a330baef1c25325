// The sheet as an 8-bit grey PNG at one pitch both ways, pages apart by a grey strip.
#include "png_write.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t paper = 0xFF, ink = 0x00, gap = 0xA0;
constexpr int64_t png_size_max = 0x7FFFFFFF;  // the largest width or height a PNG can state

unsigned pixels_per_metre(int dpi) { return static_cast<unsigned>(dpi * 10000.0 / 254.0 + 0.5); }

// Pixels at dpi for dots at pitch, rounded up so the last dot keeps its pixel.
int64_t scaled(int64_t dots, int pitch, int dpi) { return (dots * dpi + pitch - 1) / pitch; }

// The dot under the centre of pixel i, at most last.
int dot_under(int64_t i, int pitch, int dpi, int last) {
  return static_cast<int>(std::min<int64_t>(last, ((2 * i + 1) * pitch) / (2 * int64_t{dpi})));
}

// libpng's errors end in a longjmp back to the writer, with the text kept for the message.
struct PngTrouble {
  char text[200] = "";
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* trouble = static_cast<PngTrouble*>(png_get_error_ptr(png));
  std::snprintf(trouble->text, sizeof trouble->text, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// The layout of the image: pages of page_rows pixel rows, gap rows between two.
struct PngLayout {
  int pages = 0;
  int sheet_page_rows = 0;  // dots a page on the sheet
  int64_t width = 0, page_rows = 0, height = 0;
};

PngLayout layout(const Sheet& sheet, int dpi) {
  PngLayout l;
  l.sheet_page_rows = sheet.page_height > 0 ? sheet.page_height : sheet.height;
  l.pages = (sheet.height + l.sheet_page_rows - 1) / l.sheet_page_rows;
  l.width = scaled(sheet.width, sheet.dpi_x, dpi);
  l.page_rows = scaled(l.sheet_page_rows, sheet.dpi_y, dpi);
  l.height = l.pages * l.page_rows + int64_t{l.pages - 1} * prnview_page_gap;
  return l;
}

// The pixel rows' buffers, made before the writer's setjmp so that its longjmp skips no
// destructor (and no local of the writer is clobbered).
struct PngBuffers {
  std::vector<int> column;  // the sheet's dot column under each pixel column
  std::vector<uint8_t> row, grey;
};

int write_rows(FILE* f, const Sheet& sheet, int dpi, const PngLayout& l, PngBuffers* b, std::string* why) {
  PngTrouble trouble;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &trouble, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    *why = "out of memory";
    return -1;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *why = trouble.text;
    return -1;
  }
  png_set_user_limits(png, png_size_max, png_size_max);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(l.width), static_cast<png_uint_32>(l.height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, pixels_per_metre(dpi), pixels_per_metre(dpi), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  uint8_t* const row = b->row.data();
  for (int page = 0; page < l.pages; ++page) {
    if (page > 0)
      for (int g = 0; g < prnview_page_gap; ++g) png_write_row(png, b->grey.data());
    const int first = page * l.sheet_page_rows;
    const int last = std::min(sheet.height, first + l.sheet_page_rows) - 1 - first;
    for (int64_t y = 0; y < l.page_rows; ++y) {
      const int dot_y = first + dot_under(y, sheet.dpi_y, dpi, last);
      for (size_t x = 0; x < b->column.size(); ++x) row[x] = sheet.black(b->column[x], dot_y) ? ink : paper;
      png_write_row(png, row);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

int prnview_default_dpi(const Sheet& sheet) { return std::max(sheet.dpi_x, sheet.dpi_y); }

int prnview_write_png(const Sheet& sheet, int dpi, const char* path, std::string* error) {
  if (sheet.width <= 0 || sheet.height <= 0 || sheet.dpi_x <= 0 || sheet.dpi_y <= 0) {
    *error = std::string(path) + ": the sheet is empty";
    return -1;
  }
  if (dpi < 1 || dpi > prnview_dpi_max) {
    *error = "the pitch must be 1 to " + std::to_string(prnview_dpi_max) + " dots an inch";
    return -1;
  }
  const PngLayout l = layout(sheet, dpi);
  if (l.width > png_size_max || l.height > png_size_max) {
    *error = std::string(path) + ": at " + std::to_string(dpi) + " dots an inch the image is " +
             std::to_string(l.width) + " x " + std::to_string(l.height) + ", more than a PNG holds";
    return -1;
  }
  std::string temp = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = std::string(path) + ": " + std::strerror(errno);
    return -1;
  }
  // mkstemp makes the file private; the image gets the mode any new file would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE* f = fdopen(fd, "wb");
  PngBuffers buffers{.column = std::vector<int>(static_cast<size_t>(l.width)),
                     .row = std::vector<uint8_t>(static_cast<size_t>(l.width)),
                     .grey = std::vector<uint8_t>(static_cast<size_t>(l.width), gap)};
  for (size_t x = 0; x < buffers.column.size(); ++x)
    buffers.column[x] = dot_under(static_cast<int64_t>(x), sheet.dpi_x, dpi, sheet.width - 1);
  std::string why;
  int result = f ? write_rows(f, sheet, dpi, l, &buffers, &why) : -1;
  if (!f) {
    why = std::strerror(errno);
    close(fd);
  } else if (std::fclose(f) != 0 && result == 0) {
    why = std::strerror(errno);
    result = -1;
  }
  if (result == 0 && std::rename(temp.c_str(), path) != 0) {
    why = std::strerror(errno);
    result = -1;
  }
  if (result != 0) {
    std::remove(temp.c_str());
    *error = std::string(path) + ": " + why;
  }
  return result;
}
