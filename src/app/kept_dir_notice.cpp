// The host's word on a kept data directory it cannot reach. The program then stores in the
// start directory without a message (and keeps that at exit), so before it starts the machine
// says which directory is out of reach and where pictures go instead.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/kept_dir_notice.h"
#include "app/settings_block.h"
#include "platform/ascii.h"
#include "platform/dos.h"
#include "platform/host/machine/options.h"

namespace {

bool same_path(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_upper(*a) != ascii_upper(*b)) return false;
  return *a == *b;
}

}  // namespace

void kept_dir_notice() {
  char kept[cfg_path_size];
  if (!cfg_kept_path(kept) || !kept[0] || same_path(kept, cfg_delivered_path)) return;
  char start[67];
  if (!shell_get_dir(start)) return;
  // The kept drive's own directory, to put back after the look: DOS keeps one for each drive.
  const char letter = kept[1] == ':' ? ascii_upper(kept[0]) : start[0];
  const uint8_t drive = letter >= 'A' && letter <= 'Z' ? static_cast<uint8_t>(letter - 'A' + 1) : 0;
  char was[64];
  char why[48];
  if (drive == 0 || dos_getcwd(drive, was).carry) {
    std::snprintf(why, sizeof why, "no drive %c: (--drive %c=DIR makes one)", letter, letter);
  } else if (dos_chdir(kept).carry) {
    std::snprintf(why, sizeof why, "no such directory");
  } else {
    char back[68];
    std::snprintf(back, sizeof back, "%c:\\%s", letter, was);
    dos_chdir(back);
    return;
  }
  char line[256];
  std::snprintf(line, sizeof line, "kept data directory %s: %s; pictures go to %s instead", kept, why, start);
  machine_warn(line);
}
