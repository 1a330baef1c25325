// SVG: one path of the dark pixels, each run of them along a row as one rectangle of whole
// squares, on a white ground; sized in millimetres as the real LCD is (47.11 x 35.15 mm for its
// 64 x 48 pixels), so it prints at its true size and stays crisp at any other.
#include <cstdio>
#include <cstring>

#include "grab.h"

namespace {

constexpr double lcd_width_mm = 47.11, lcd_height_mm = 35.15;

void put(GrabBytes* out, const char* text) { out->insert(out->end(), text, text + std::strlen(text)); }

// A length in millimetres with at most three decimals and no trailing zeros.
void put_mm(GrabBytes* out, double mm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", mm);
  char* end = text + std::strlen(text);
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  std::strcpy(end, "mm");
  put(out, text);
}

}  // namespace

int grab_encode_svg(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out) {
  const GrabPicture p = grab_picture(lcd, style.frame);
  char text[160];
  put(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"");
  put_mm(out, lcd_width_mm * p.width / grab_lcd_width);
  put(out, "\" height=\"");
  put_mm(out, lcd_height_mm * p.height / grab_lcd_height);
  // The LCD's pixels are a little wider than tall: the picture fills the box exactly.
  std::snprintf(text, sizeof text,
                "\" viewBox=\"0 0 %d %d\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">\n"
                "<rect width=\"%d\" height=\"%d\" fill=\"#fff\"/>\n<path fill=\"#000\" d=\"",
                p.width, p.height, p.width, p.height);
  put(out, text);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width;) {
      if (!grab_dark(p, x, y)) {
        ++x;
        continue;
      }
      int run = 1;
      while (grab_dark(p, x + run, y)) ++run;
      std::snprintf(text, sizeof text, "M%d %dh%dv1h-%dz", x, y, run, run);
      put(out, text);
      x += run;
    }
  put(out, "\"/>\n</svg>\n");
  return 0;
}
