// The EPS writer: the opening dialogue, the picture's EPS file with the stored name as its
// title and DOS's date and time through DOS, the byte count and the close.
#include "output/output_kinds.h"
#include "output/picture_file.h"
#include "platform/dos.h"
#include "shell/shell_state.h"

StatusCode eps_write(char* name, const LcdImage* picture, int16_t row) {
  uint16_t handle = 0;
  char rename_extension[output_extension_bytes];
  output_rename_extension(output_eps_file, rename_extension);
  if (const StatusCode s = picture_file_open(name, row, rename_extension, &handle)) return s;
  const DosResult date = dos_get_date();  // CX year, DH month, DL day
  const DosResult time = dos_get_time();  // CH hour, CL minute
  const EpsStamp stamp{.year = date.cx,
                       .month = static_cast<uint8_t>(date.dx >> 8),
                       .day = static_cast<uint8_t>(date.dx & 0xFF),
                       .hour = static_cast<uint8_t>(time.cx >> 8),
                       .minute = static_cast<uint8_t>(time.cx & 0xFF)};
  shell.crit_flag = 0;
  const int32_t total = eps_put(handle, eps_bytes(picture->bytes, name, stamp));
  return picture_file_finish(handle, total, output_kinds[output_eps_file].file_bytes);
}
