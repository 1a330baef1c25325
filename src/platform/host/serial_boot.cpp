// The --com1 ... --com4 options: which binding each port gets at boot.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "calc/calc.h"
#include "platform/host/options.h"
#include "platform/host/serial.h"
#include "platform/host/serial_line.h"
#include "platform/peer_line.h"

namespace {

// Turns each port's option, or its default device when none is given, into a binding: nothing, a
// calc peer line, or a host device. host_serial_boot passes the four strings to host_serial_bind,
// which tries the fixed words first and takes whatever is left as a path. A path is checked
// without being opened, then attached. A port that fails is counted and the next one still gets
// its turn.
constexpr const char* default_devices[4] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                            "/dev/ttyS3"};
constexpr const char calc_prefix[] = "calc:";

// Whether another program holds an flock on the file (seen in /proc/locks, so that checking
// never opens the device and never raises its DTR).
bool locked_elsewhere(const char* path) {
  struct stat st{};
  if (stat(path, &st) != 0) return false;
  std::FILE* f = std::fopen("/proc/locks", "r");
  if (!f) return false;
  char line[256];
  bool locked = false;
  while (!locked && std::fgets(line, sizeof line, f)) {
    char kind[16] = {};
    unsigned maj = 0, min = 0;
    unsigned long ino = 0;
    // Device numbers are hex in this table and the inode decimal; the starred fields are skipped,
    // so a full match is 4.
    if (std::sscanf(line, "%*d: %15s %*s %*s %*d %x:%x:%lu", kind, &maj, &min, &ino) == 4 &&
        std::strcmp(kind, "FLOCK") == 0 && maj == major(st.st_dev) && min == minor(st.st_dev) &&
        ino == st.st_ino)
      locked = true;
  }
  std::fclose(f);
  return locked;
}

int warn(int com, const char* binding, const char* why) {
  char line[512];
  std::snprintf(line, sizeof line, "--com%d %s: %s", com, binding, why);
  machine_warn(line);
  return 1;
}

}  // namespace

// Returns 1 only after a warning. An unusable default device gives 0 and stays unbound in silence.
// com must be 1 to 4, as it indexes pictures.
int host_serial_bind(int com, const char* binding, bool given) {
  if (std::strcmp(binding, "none") == 0) return 0;
  if (std::strcmp(binding, "calc") == 0) {
    peer_line_calc(com, nullptr, CalcFault::none);
    return 0;
  }
  if (std::strncmp(binding, calc_prefix, sizeof calc_prefix - 1) == 0) {
    // Static, one slot per port, so the pointer handed on outlives this call.
    static uint8_t pictures[4][calc_picture_bytes];
    const char* why = "";
    // The prefix is 5 characters without its NUL: "calc:a.bin" loads "a.bin".
    if (calc_load_picture(binding + sizeof calc_prefix - 1, pictures[com - 1], &why) != 0)
      return warn(com, binding, why);
    peer_line_calc(com, pictures[com - 1], CalcFault::none);
    return 0;
  }
  if (access(binding, R_OK | W_OK) != 0) return given ? warn(com, binding, std::strerror(errno)) : 0;
  struct stat st{};
  if (stat(binding, &st) != 0 || !S_ISCHR(st.st_mode))
    return given ? warn(com, binding, "not a serial device") : 0;
  if (locked_elsewhere(binding)) return given ? warn(com, binding, "locked by another program") : 0;
  host_serial_attach_device(com, binding);
  return 0;
}

int host_serial_boot(const MachineOptions& opts) {
  int unusable = 0;
  for (int i = 0; i < 4; ++i) {
    const bool given = opts.com[i] != nullptr;
    unusable += host_serial_bind(i + 1, given ? opts.com[i] : default_devices[i], given);
  }
  return unusable;
}
