// The TIFF writer: the opening dialogue, the picture's TIFF file through DOS, the byte count
// and the close.
#include "output/output_kinds.h"
#include "output/picture_file.h"
#include "shell/shell_state.h"

StatusCode tiff_write(char* name, LcdImage* picture, int16_t row) {
  uint16_t handle = 0;
  char rename_extension[output_extension_bytes];
  output_rename_extension(output_tiff_file, rename_extension);
  if (const StatusCode s = picture_file_open(name, row, rename_extension, &handle)) return s;
  shell.crit_flag = 0;
  const TiffBytes file = tiff_bytes(picture->bytes);
  // As stored: a dark LCD pixel is a 1 bit; in the file black is 0.
  for (int i = 0; i < lcd_image_bytes; ++i) picture->bytes[i] = static_cast<uint8_t>(~picture->bytes[i]);
  const int32_t total = tiff_put(handle, file);
  return picture_file_finish(handle, total, output_kinds[output_tiff_file].file_bytes);
}
