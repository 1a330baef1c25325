// The opener of the picture files that asks nothing.
#include "output/picture_put.h"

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
