// The sim's drives (a temporary directory per boot, faults on demand), console and clock.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/ascii.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/sim/sim_drives.h"

namespace {

struct DriveFault {
  SimDriveFault kind;
  uint32_t bytes_left;
};

struct SimDrives {
  char root[PATH_MAX];  // this boot's temporary directory; "" before the first boot
  char dirs[26][PATH_MAX];
  DriveFault faults[26];
  time_t base;  // the date and time at virtual time 0, as seconds of a UTC calendar
  std::string console;
  int bells;
};

SimDrives sim_drives;

int remove_entry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

void remove_root() {
  if (sim_drives.root[0]) nftw(sim_drives.root, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  sim_drives.root[0] = '\0';
}

int fault(char drive, DosOp op, uint32_t* count) {
  if (drive < 'A' || drive > 'Z') return 0;
  DriveFault& f = sim_drives.faults[drive - 'A'];
  switch (f.kind) {
    case SimDriveFault::none: return 0;
    case SimDriveFault::not_ready: return ENXIO;
    case SimDriveFault::write_protected: return op == DosOp::open_write || op == DosOp::write ? EROFS : 0;
    case SimDriveFault::io_error: return op == DosOp::read || op == DosOp::write ? EIO : 0;
    case SimDriveFault::disk_full:
      if (op != DosOp::write || !count) return 0;
      if (*count > f.bytes_left) *count = f.bytes_left;
      f.bytes_left -= *count;
      return *count == 0 ? ENOSPC : 0;
  }
  return 0;
}

// Calendar arithmetic on UTC, so the sim's local time never depends on the host's zone.
DosDateTime clock_now() {
  const uint64_t ns = pc_now_ns();
  const time_t t = sim_drives.base + static_cast<time_t>(ns / 1000000000u);
  tm c{};
  gmtime_r(&t, &c);
  return dos_calendar(c, static_cast<uint8_t>(ns % 1000000000u / 10000000u));
}

void record(const char* text, size_t len) { sim_drives.console.append(text, len); }
void bell() { ++sim_drives.bells; }

}  // namespace

// Called by sim_boot after the machine's reset.
void sim_drives_reset() {
  static bool cleanup_registered = false;
  if (!cleanup_registered) {
    std::atexit(remove_root);
    cleanup_registered = true;
  }
  remove_root();
  for (auto& d : sim_drives.dirs) d[0] = '\0';
  for (auto& f : sim_drives.faults) f = {};
  sim_drives.console.clear();
  sim_drives.bells = 0;
  sim_set_date_time(2026, 3, 14, 9, 26, 53);
  const char* tmp = std::getenv("TMPDIR");
  std::snprintf(sim_drives.root, sizeof sim_drives.root, "%s/dorvas-sim-XXXXXX",
                tmp && tmp[0] == '/' ? tmp : "/tmp");
  if (!mkdtemp(sim_drives.root)) {
    std::perror("sim: temporary directory");
    std::abort();
  }
  dos_set_fault_hook(fault);
  dos_set_console_sink(record);
  dos_set_bell(bell);
  dos_set_clock(clock_now);
  sim_drive_add('C');
  dos_start_in(sim_drives.dirs['C' - 'A']);
}

const char* sim_drive_dir(char letter) {
  letter = ascii_upper(letter);
  if (letter < 'A' || letter > 'Z' || !sim_drives.dirs[letter - 'A'][0]) return nullptr;
  return sim_drives.dirs[letter - 'A'];
}

const char* sim_drive_add(char letter) {
  letter = ascii_upper(letter);
  if (letter < 'A' || letter > 'Z') return nullptr;
  char made[PATH_MAX];
  if (std::snprintf(made, sizeof made, "%s/%c", sim_drives.root, letter) >= PATH_MAX) return nullptr;
  mkdir(made, 0777);
  if (dos_map_drive(letter, made) != 0) return nullptr;
  // The drive's real path, as the DOS layer resolves it.
  char* dir = sim_drives.dirs[letter - 'A'];
  std::snprintf(dir, PATH_MAX, "%s", dos_drive_root(letter));
  return dir;
}

void sim_drive_fault(char letter, SimDriveFault kind, uint32_t bytes) {
  letter = ascii_upper(letter);
  if (letter >= 'A' && letter <= 'Z') sim_drives.faults[letter - 'A'] = {kind, bytes};
}

void sim_set_date_time(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                       uint8_t second) {
  tm c{};
  c.tm_year = year - 1900;
  c.tm_mon = month - 1;
  c.tm_mday = day;
  c.tm_hour = hour;
  c.tm_min = minute;
  c.tm_sec = second;
  // Counted from the current virtual time, so a change during a run takes effect at once.
  sim_drives.base = timegm(&c) - static_cast<time_t>(pc_now_ns() / 1000000000u);
}

const char* sim_console() { return sim_drives.console.c_str(); }
int sim_bells() { return sim_drives.bells; }
