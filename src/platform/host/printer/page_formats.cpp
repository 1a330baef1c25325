// PNG and PWG raster encoders of a page image, into memory.
#include "platform/host/printer/page_formats.h"

#include <cups/raster.h>
#include <png.h>

#include <cmath>
#include <cstring>

namespace {

// Encodes a page image, one ink flag per pixel in row order, into a byte vector that both encoders
// clear first and then grow through this function from their library's write callback. Each builds
// one packed row at a time, starting from white and marking the inked pixels, and hands it to
// libpng or CUPS. The PNG is exactly the image; the raster is a full sheet with the image placed
// on it. A failure part way can leave partial output in the vector.
void append(std::vector<uint8_t>* out, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// An inch is 254 tenths of a millimetre and a metre is 10000, so 300 dpi gives 11811.02, rounded
// to 11811.
unsigned pixels_per_metre(int dpi) { return static_cast<unsigned>(std::lround(dpi * 10000.0 / 254.0)); }

// libpng's errors longjmp back into this function: the row buffer is the caller's, so the
// jump skips no destructor.
int write_png(const PageImage& page, std::vector<uint8_t>* out, uint8_t* row, size_t row_bytes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A later libpng error returns here with a nonzero value and takes the same cleanup as a failed
  // creation; the destroy call accepts null handles.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return -1;
  }
  png_set_write_fn(
      png, out,
      [](png_structp p, png_bytep data, size_t size) {
        append(static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p)), data, size);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, pixels_per_metre(page.dpi_x), pixels_per_metre(page.dpi_y), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < page.height; ++y) {
    std::memset(row, 0xFF, row_bytes);  // 1 bits are white
    // The leftmost pixel is the high bit: x = 10 clears 0x20 in byte 1.
    for (int x = 0; x < page.width; ++x)
      if (page.ink[static_cast<size_t>(y) * static_cast<size_t>(page.width) + static_cast<size_t>(x)])
        row[static_cast<size_t>(x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

int page_png(const PageImage& page, std::vector<uint8_t>* out) {
  out->clear();
  // Rounds up to whole bytes: a width of 1001 needs 126.
  std::vector<uint8_t> row(static_cast<size_t>(page.width + 7) / 8);
  return write_png(page, out, row.data(), row.size());
}

int page_pwg_raster(const PageImage& page, const PwgSheet& sheet, std::vector<uint8_t>* out) {
  out->clear();
  pwg_media_t* media = pwgMediaForPWG(sheet.media);
  cups_page_header2_t header;
  if (!media ||
      !cupsRasterInitPWGHeader(&header, media, sheet.type, page.dpi_x, page.dpi_y, "one-sided", nullptr))
    return -1;
  cups_raster_t* raster = cupsRasterOpenIO(
      [](void* ctx, unsigned char* data, size_t size) -> ssize_t {
        append(static_cast<std::vector<uint8_t>*>(ctx), data, size);
        return static_cast<ssize_t>(size);
      },
      out, CUPS_RASTER_WRITE_PWG);
  if (!raster) return -1;
  if (!cupsRasterWriteHeader2(raster, &header)) {
    cupsRasterClose(raster);
    return -1;
  }
  // At 300 dpi the image starts at pixel 150 in both directions.
  const int left = page.dpi_x / 2, top = page.dpi_y / 2;  // half an inch in from the corner
  const bool one_bit = header.cupsBitsPerPixel == 1;
  // Used only for the byte formats: 8 bits give 1, 24 bits give 3.
  const unsigned bytes_per_pixel = one_bit ? 0 : header.cupsBitsPerPixel / 8;
  std::vector<uint8_t> line(header.cupsBytesPerLine);
  for (unsigned y = 0; y < header.cupsHeight; ++y) {
    // White is 0 bits in the one-bit format but full value in grey and colour, so the fill and the
    // ink below swap with it.
    std::memset(line.data(), one_bit ? 0x00 : 0xFF, line.size());  // black_1: 1 is ink
    const int py = static_cast<int>(y) - top;
    if (py >= 0 && py < page.height)
      for (int px = 0; px < page.width; ++px) {
        const unsigned x = static_cast<unsigned>(left + px);
        // Ink past the right edge of the sheet is dropped; rows past the bottom are never reached,
        // as y stops at the sheet's height.
        if (x >= header.cupsWidth ||
            !page.ink[static_cast<size_t>(py) * static_cast<size_t>(page.width) + static_cast<size_t>(px)])
          continue;
        if (one_bit)
          line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        else
          std::memset(&line[x * bytes_per_pixel], 0x00, bytes_per_pixel);
      }
    // Blank rows are written too, since the reader expects as many lines as the header's height.
    cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine);
  }
  cupsRasterClose(raster);
  return 0;
}
