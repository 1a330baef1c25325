// TIFF: the full-screen program's own file (encode/tiff.h), byte for byte.
#include "encode/tiff.h"
#include "grab.h"

int grab_encode_tif(const LcdImage& lcd, const GrabStyle&, GrabBytes* out) {
  const TiffBytes file = tiff_bytes(lcd.bytes);
  out->insert(out->end(), file.begin(), file.end());
  return 0;
}
