// The TIFF and EPS files through DOS, cut into the writes the program's Store makes, each one
// counted.
#include "output/picture_put.h"
#include "encode/framed.h"
#include "link/capture.h"

// The writes below cover each file exactly, for the program's picture.
static_assert(tiff_header_bytes + 2 * frame_block_bytes + lcd_rows * framed_row_bytes == tiff_file_bytes);
static_assert(lcd_row_bytes + 2 == framed_row_bytes);
static_assert(eps_header_bytes + lcd_image_bytes / eps_line_picture_bytes * eps_line_bytes +
                  eps_trailer_bytes ==
              eps_file_bytes);

void picture_file_put(uint16_t handle, const void* bytes, uint16_t n, int32_t* total) {
  const DosResult r = dos_write(handle, bytes, n);
  *total += r.carry ? -1 : r.ax;
}

int32_t tiff_put(uint16_t handle, const TiffBytes& file) {
  int32_t total = 0;
  const uint8_t* at = file.data();
  picture_file_put(handle, at, tiff_header_bytes, &total);
  at += tiff_header_bytes;
  picture_file_put(handle, at, frame_block_bytes, &total);
  at += frame_block_bytes;
  // The picture rows as three writes each: the frame's left byte, the picture, the right byte.
  for (int r = 0; r < lcd_rows; ++r, at += framed_row_bytes) {
    picture_file_put(handle, at, 1, &total);
    picture_file_put(handle, at + 1, lcd_row_bytes, &total);
    picture_file_put(handle, at + 1 + lcd_row_bytes, 1, &total);
  }
  picture_file_put(handle, at, frame_block_bytes, &total);
  return total;
}

int32_t eps_put(uint16_t handle, const EpsBytes& file) {
  int32_t total = 0;
  const uint8_t* at = file.data();
  picture_file_put(handle, at, eps_header_bytes, &total);
  at += eps_header_bytes;
  for (int i = 0; i < lcd_image_bytes; ++i, at += 3) {
    picture_file_put(handle, at, 1, &total);
    // The program writes a byte below 10h, whose first digit is 0, as two one-digit writes.
    if (at[1] == '0') {
      picture_file_put(handle, at + 1, 1, &total);
      picture_file_put(handle, at + 2, 1, &total);
    } else {
      picture_file_put(handle, at + 1, 2, &total);
    }
    if ((i + 1) % eps_line_picture_bytes == 0) {
      picture_file_put(handle, at + 3, 2, &total);  // CR LF
      at += 2;
    }
  }
  picture_file_put(handle, at, eps_trailer_bytes, &total);
  return total;
}
