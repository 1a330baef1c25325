// An image of the sim's text page, drawn with the glyphs in character generator block 0.
#include <png.h>

#include <cstdio>
#include <vector>

#include "platform/pc.h"
#include "platform/sim/sim_screen.h"

namespace {

// Renders the visible text page to an RGB buffer and writes it as a PNG. Each cell's attribute
// becomes a foreground and background pair, and the set bits of its glyph row choose between the
// two. The glyphs come from the loaded font, or from drawn boxes when there is none. The whole
// image is built before the file is opened, so the libpng part only streams finished rows.
struct Rgb {
  uint8_t r, g, b;
};

// The sixteen text colours of a colour display.
constexpr Rgb palette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// On a colour display the low four bits pick the foreground and all four high bits the background,
// so bit 7 gives a bright background, not blinking: 1Eh is yellow (14) on blue (1).
void colours_of(uint8_t attr, bool mono, Rgb* fg, Rgb* bg) {
  if (!mono) {
    *fg = palette[attr & 0x0F];
    *bg = palette[attr >> 4];
    return;
  }
  const MonoLook m = bios_video_mono_look(attr);
  const Rgb black = palette[0];
  const Rgb normal = palette[7];
  const Rgb bright = palette[15];
  *bg = m.reverse ? normal : black;
  *fg = m.blank ? black : m.reverse ? black : m.bright ? bright : normal;
}

// Without a program font: an outlined box for every code that is not blank.
uint8_t rom_stand_in(uint8_t code, int line, int height) {
  if (code == 0x00 || code == 0x20 || code == 0xFF) return code == 0xFF ? 0xFF : 0x00;
  if (line == 1 || line == height - 2) return 0x7E;
  if (line > 1 && line < height - 2) return 0x42;
  return 0x00;
}

}  // namespace

int sim_screen_png(const char* path) {
  VideoView v{};
  bios_video_view(&v);
  int height = 16;
  const uint8_t* font = bios_video_font(&height);
  const int w = v.cols * 8;
  const int h = v.rows * height;
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
  for (int row = 0; row < v.rows; ++row)
    for (int col = 0; col < v.cols; ++col) {
      const uint8_t code = sim_screen_char(col, row);
      Rgb fg{}, bg{};
      colours_of(sim_screen_attr(col, row), v.mono, &fg, &bg);
      for (int line = 0; line < height; ++line) {
        const uint8_t bits = font ? font[code * height + line] : rom_stand_in(code, line, height);
        uint8_t* p = &pixels[(static_cast<size_t>(row * height + line) * w + col * 8) * 3];
        for (int x = 0; x < 8; ++x, p += 3) {
          // Bit 7 is the leftmost pixel.
          const Rgb& c = (bits & (0x80 >> x)) ? fg : bg;
          p[0] = c.r;
          p[1] = c.g;
          p[2] = c.b;
        }
      }
    }
  FILE* f = std::fopen(path, "wb");
  if (!f) return -1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // The test of info comes first because setjmp needs a valid png. A later libpng error jumps back
  // here, so this one branch cleans up for every failure after the open.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return -1;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, &pixels[static_cast<size_t>(y) * w * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes buffered data, so a write error can first show here.
  return std::fclose(f) == 0 ? 0 : -1;
}
