// PBM: the netpbm raw bitmap (P4), 1 a black pixel, rows padded to whole bytes.
#include <cstdio>

#include "grab.h"

int grab_encode_pbm(const LcdImage& lcd, const GrabStyle& style, GrabBytes* out) {
  const GrabPicture p = grab_picture(lcd, style.frame);
  char header[32];
  const int n = std::snprintf(header, sizeof header, "P4\n%d %d\n", p.width, p.height);
  out->insert(out->end(), header, header + n);
  for (int y = 0; y < p.height; ++y) out->insert(out->end(), p.rows[y], p.rows[y] + p.width / 8);
  return 0;
}
