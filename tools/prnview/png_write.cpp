// The sheets as an 8-bit grey PNG at one pitch both ways, pages apart by a grey strip.
#include "png_write.h"

#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "whole_file.h"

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

// libpng's errors end in a longjmp back to the writer, with the text kept for the message,
// and the system's reason when a write to the file was what failed.
struct PngTrouble {
  FILE* file = nullptr;
  char text[200] = "";
  int write_error = 0;
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* trouble = static_cast<PngTrouble*>(png_get_error_ptr(png));
  if (std::ferror(trouble->file)) trouble->write_error = errno;
  std::snprintf(trouble->text, sizeof trouble->text, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// The image as bands one under another, gap rows between two: a band is an Epson strip or
// one LaserJet page, at dpi pixels an inch; a sheet narrower than the image is grey beside it.
struct PngBand {
  size_t sheet = 0;                 // which sheet
  int first_row = 0, last_row = 0;  // its dots on the sheet, inclusive
  int64_t pixel_rows = 0;
};

struct PngLayout {
  std::vector<PngBand> bands;
  int64_t width = 0, height = 0;
};

PngLayout layout(const std::vector<Sheet>& sheets, int dpi) {
  PngLayout l;
  for (size_t s = 0; s < sheets.size(); ++s) {
    const Sheet& sheet = sheets[s];
    l.width = std::max(l.width, scaled(sheet.width, sheet.dpi_x, dpi));
    const int band_rows = sheet.page_height > 0 ? sheet.page_height : sheet.height;
    for (int first = 0; first < sheet.height; first += band_rows) {
      const int rows = std::min(band_rows, sheet.height - first);
      l.bands.push_back({.sheet = s,
                         .first_row = first,
                         .last_row = first + rows - 1,
                         .pixel_rows = scaled(band_rows, sheet.dpi_y, dpi)});
      l.height += (l.bands.size() > 1 ? prnview_page_gap : 0) + l.bands.back().pixel_rows;
    }
  }
  return l;
}

// The pixel rows' buffers, made before the writer's setjmp so that its longjmp skips no
// destructor (and no local of the writer is clobbered).
struct PngBuffers {
  std::vector<std::vector<int>> columns;  // for each sheet, its dot column under each pixel column
  std::vector<uint8_t> row, grey;
};

struct PngJob {
  const std::vector<Sheet>* sheets = nullptr;
  int dpi = 0;
  const PngLayout* layout = nullptr;
  PngBuffers* buffers = nullptr;
};

// 0, or an errno (EIO with libpng's words in *why when the system gave no reason).
int write_rows(FILE* f, const PngJob& job, std::string* why) {
  const PngLayout& l = *job.layout;
  PngBuffers* const b = job.buffers;
  PngTrouble trouble;
  trouble.file = f;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &trouble, on_png_error, on_png_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return ENOMEM;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (trouble.write_error) return trouble.write_error;
    *why = trouble.text;
    return EIO;
  }
  png_set_user_limits(png, png_size_max, png_size_max);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(l.width), static_cast<png_uint_32>(l.height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, pixels_per_metre(job.dpi), pixels_per_metre(job.dpi), PNG_RESOLUTION_METER);
  // Paper repeats a dot's row many times over: the row above is the one filter worth trying.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  uint8_t* const row = b->row.data();
  for (size_t n = 0; n < l.bands.size(); ++n) {
    const PngBand& band = l.bands[n];
    const Sheet& sheet = (*job.sheets)[band.sheet];
    const std::vector<int>& column = b->columns[band.sheet];
    if (n > 0)
      for (int g = 0; g < prnview_page_gap; ++g) png_write_row(png, b->grey.data());
    int drawn_y = -1;  // the dot row in the row buffer: a tall dot repeats it
    for (int64_t y = 0; y < band.pixel_rows; ++y) {
      const int dot_y = band.first_row + dot_under(y, sheet.dpi_y, job.dpi, band.last_row - band.first_row);
      if (dot_y != drawn_y)
        for (size_t x = 0; x < column.size(); ++x)
          row[x] = column[x] < 0 ? gap : sheet.black(column[x], dot_y) ? ink : paper;
      drawn_y = dot_y;
      png_write_row(png, row);
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}

// The image into the file being written (fd stays the writer's to close).
int fill(int fd, void* ctx, std::string* why) {
  const int own = dup(fd);
  FILE* f = own >= 0 ? fdopen(own, "wb") : nullptr;
  if (!f) {
    const int err = errno;
    if (own >= 0) close(own);
    return err;
  }
  int err = write_rows(f, *static_cast<const PngJob*>(ctx), why);
  if (std::fclose(f) != 0 && !err) err = errno;
  return err;
}

}  // namespace

int prnview_default_dpi(const std::vector<Sheet>& sheets) {
  int dpi = 1;
  for (const Sheet& sheet : sheets) dpi = std::max({dpi, sheet.dpi_x, sheet.dpi_y});
  return dpi;
}

int prnview_write_png(const std::vector<Sheet>& sheets, int dpi, const char* path, std::string* why) {
  if (dpi < 1 || dpi > prnview_dpi_max) {
    *why = "the pitch must be 1 to " + std::to_string(prnview_dpi_max) + " dots an inch";
    return -1;
  }
  const PngLayout l = layout(sheets, dpi);
  if (l.bands.empty()) {
    *why = std::string(path) + ": the sheet is empty";
    return -1;
  }
  if (l.width > png_size_max || l.height > png_size_max) {
    *why = std::string(path) + ": at " + std::to_string(dpi) + " dots an inch the image is " +
           std::to_string(l.width) + " x " + std::to_string(l.height) + ", more than a PNG holds";
    return -1;
  }
  PngBuffers buffers{.columns = {},
                     .row = std::vector<uint8_t>(static_cast<size_t>(l.width)),
                     .grey = std::vector<uint8_t>(static_cast<size_t>(l.width), gap)};
  for (const Sheet& sheet : sheets) {
    std::vector<int>& column =
        buffers.columns.emplace_back(static_cast<size_t>(l.width), -1);  // -1: beside the sheet
    const int64_t own = std::min<int64_t>(l.width, scaled(sheet.width, sheet.dpi_x, dpi));
    for (int64_t x = 0; x < own; ++x)
      column[static_cast<size_t>(x)] = dot_under(x, sheet.dpi_x, dpi, sheet.width - 1);
  }
  PngJob job{.sheets = &sheets, .dpi = dpi, .layout = &l, .buffers = &buffers};
  return whole_file_write(path, false, fill, &job, why) == 0 ? 0 : -1;
}
