// The settings block: read once at start from the end of DORVAS.EXE, written back once at exit
// when a setting differs from what was loaded, in place or appended, with the file's time kept.
#include <cstring>

#include "app/app.h"
#include "app/settings_block.h"
#include "platform/ascii.h"
#include "platform/dos.h"
#include "shell/shell_state.h"

namespace {

constexpr const char* program_file = "DORVAS.EXE";

// The values as loaded, for the change test at exit.
struct Loaded {
  int16_t port;
  int16_t printer_type;
  char path[cfg_path_size];  // exactly as stored; empty when no valid block was read
};

Loaded loaded;
PcResetHook reset_hook{[] { loaded = {}; }};

// A request failed when DOS says so or when it met a critical error on the way.
bool failed(const DosResult& r) { return r.carry || shell.crit_flag; }

// The last cfg_block_size bytes of the open file into block; false when they cannot be read.
bool read_block(uint16_t h, uint8_t block[cfg_block_size]) {
  const DosResult seek = dos_seek(h, dos_seek_end, -cfg_block_size);
  const DosResult read = failed(seek) ? seek : dos_read(h, block, cfg_block_size);
  return !failed(read) && read.ax == cfg_block_size;
}

}  // namespace

bool cfg_kept_path(char out[cfg_path_size]) {
  shell.crit_flag = 0;
  const DosResult open = dos_open(program_file, dos_access_read);
  if (failed(open)) return false;
  uint8_t block[cfg_block_size];
  const bool kept = read_block(open.ax, block) && cfg_block_signed(block);
  dos_close(open.ax);
  if (!kept) return false;
  block[cfg_block_size - 1] = 0;
  std::memcpy(out, block + cfg_path_offset, cfg_path_size);
  return true;
}

int cfg_load() {
  loaded.port = 1;
  loaded.printer_type = 0;
  loaded.path[0] = '\0';
  shell.crit_flag = 0;

  const DosResult open = dos_open(program_file, dos_access_read);
  if (failed(open)) return 0;
  const uint16_t h = open.ax;
  uint8_t block[cfg_block_size];
  if (!read_block(h, block) || !cfg_block_signed(block)) {
    dos_close(h);
    return 0;
  }
  // Each byte is judged on its own: a bad one keeps its default, the rest is still used.
  if (block[cfg_printer_offset] <= 1) loaded.printer_type = block[cfg_printer_offset];
  if (block[cfg_port_offset] >= 1 && block[cfg_port_offset] <= 4) loaded.port = block[cfg_port_offset];
  settings.port = loaded.port;
  settings.printer_type = loaded.printer_type;
  block[cfg_block_size - 1] = 0;
  std::memcpy(loaded.path, block + cfg_path_offset, cfg_path_size);

  if (failed(dos_chdir(loaded.path))) {
    dos_close(h);
    return 0;
  }
  if (loaded.path[1] == ':') {
    // A hand-edited lower-case letter names the same drive.
    const char letter = ascii_upper(loaded.path[0]);
    if (letter != shell.current_drive && letter >= 'A' && letter <= 'Z') {
      dos_select_drive(static_cast<uint8_t>(letter - 'A'));
      shell.current_drive = static_cast<uint16_t>(letter);
    }
  }
  shell_get_dir(settings.data_dir);
  dos_close(h);
  return 0;
}

int cfg_save() {
  if (settings.port == loaded.port && settings.printer_type == loaded.printer_type &&
      std::strcmp(settings.data_dir, loaded.path) == 0)
    return 0;

  shell.crit_flag = 0;
  const DosResult open = dos_open(program_file, dos_access_read_write);
  if (failed(open)) return 0;
  const uint16_t h = open.ax;
  const DosResult stamp = dos_get_file_time(h);
  if (failed(stamp)) {
    dos_close(h);
    return 0;
  }
  uint8_t block[cfg_block_size];
  if (!read_block(h, block)) {  // a file shorter than a block stays as it is
    dos_close(h);
    return 0;
  }
  // A block there is replaced in place; otherwise the new one is appended at the end.
  if (cfg_block_signed(block) && failed(dos_seek(h, dos_seek_end, -cfg_block_size))) {
    dos_close(h);
    return 0;
  }
  cfg_block_compose(block, settings.port, settings.printer_type, settings.data_dir);
  const DosResult wrote = dos_write(h, block, cfg_block_size);
  if (!failed(wrote) && wrote.ax == cfg_block_size) dos_set_file_time(h, stamp.cx, stamp.dx);
  dos_close(h);
  return 0;
}
