// The opening dialogue and the close that the TIFF and EPS writers share.
#include <cstring>

#include "output/file_dialogs.h"
#include "output/picture_file.h"
#include "platform/dos.h"
#include "shell/shell_state.h"

namespace {

enum class OpenMode : uint8_t { create_new, truncate_existing };

DosResult try_open(const char* name, OpenMode mode) {
  // Ordinary read and write permission: no attribute bits.
  return mode == OpenMode::create_new ? dos_create_new(name, 0) : dos_open_truncate(name);
}

}  // namespace

StatusCode picture_file_open(char* name, int16_t row, const char* rename_extension, uint16_t* handle) {
  OpenMode mode = OpenMode::create_new;
  for (;;) {
    shell.crit_flag = 0;
    const DosResult r = try_open(name, mode);
    if (shell.crit_flag) {
      if (!r.carry) dos_close(r.ax);
      if (disk_error_box(0) == 0) continue;  // Retry: the same name and mode
      return 5;
    }
    if (!r.carry) {
      const DosResult info = dos_ioctl_info(r.ax);
      if (!info.carry && (info.dx & dos_dev_char)) {
        dos_close(r.ax);  // a device name such as PRN was typed
        return -4;
      }
      *handle = r.ax;
      return 0;
    }
    if (r.ax != dos_err_file_exists) return -4;
    switch (file_exists_box(name)) {
      case exists_overwrite: mode = OpenMode::truncate_existing; break;
      case exists_rename:
        if (ask_filename(name) != 0) return 15;
        status_name_update(name, row);
        std::strcat(name, rename_extension);
        break;
      case exists_skip: return 15;
      default: return -8;
    }
  }
}

StatusCode picture_file_finish(uint16_t handle, int32_t total, int32_t expected) {
  dos_close(handle);
  if (shell.crit_flag) {
    disk_error_box(1);
    return 5;
  }
  return total == expected ? 0 : 4;
}
