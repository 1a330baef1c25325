// The counted write of the picture encoders, and the opener that asks nothing.
#include "output/picture_encode.h"

void picture_file_put(uint16_t handle, const void* bytes, uint16_t n, int32_t* total) {
  const DosResult r = dos_write(handle, bytes, n);
  *total += r.carry ? -1 : r.ax;
}

DosResult picture_file_create(const char* name) {
  const DosResult r = dos_create(name, 0);  // ordinary read and write permission
  if (r.carry) return r;
  const DosResult info = dos_ioctl_info(r.ax);
  if (!info.carry && (info.dx & dos_dev_char)) {
    dos_close(r.ax);
    return {.carry = true, .ax = dos_err_access_denied};
  }
  return r;
}
