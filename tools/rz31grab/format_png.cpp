// PNG through libpng: black on white, one bit a pixel, each picture pixel a square of
// scale x scale.
#include <png.h>

#include <csetjmp>
#include <cstddef>

#include "grab.h"

namespace {

void append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<GrabBytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

void no_flush(png_structp) {}

void write_rows(png_structp png, png_infop info, const GrabPicture& p, int s) {
  const int width = p.width * s, row_bytes = width / 8;  // the widths are multiples of 8
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(p.height * s), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_byte row[grab_framed_width * grab_scale_max / 8];
  for (int y = 0; y < p.height; ++y) {
    // A grey bit of 0 is black: a dark pixel.
    for (int i = 0; i < row_bytes; ++i) row[i] = 0xFF;
    for (int x = 0; x < width; ++x)
      if (grab_dark(p, x / s, y)) row[x / 8] &= static_cast<png_byte>(~(0x80 >> (x % 8)));
    for (int k = 0; k < s; ++k) png_write_row(png, row);
  }
  png_write_end(png, nullptr);
}

// libpng reports an error by jumping back here; nothing in this frame needs unwinding.
int encode(const GrabPicture* p, int scale, GrabBytes* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return -1;
  }
  png_set_write_fn(png, out, append, no_flush);
  write_rows(png, info, *p, scale);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

int grab_encode_png(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out) {
  if (style.scale < 1 || style.scale > grab_scale_max) return -1;
  const GrabPicture p = grab_picture(lcd, style.frame);
  const size_t start = out->size();
  if (encode(&p, style.scale, out) == 0) return 0;
  out->resize(start);
  return -1;
}
