// The host's drives: --drive letters, the start directory, the program file, the console.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/host/machine/drives.h"
#include "platform/host/machine/machine_conf.h"

namespace {

struct HostDrives {
  char program_file[PATH_MAX];
  char exe[PATH_MAX];
};

HostDrives host_drives;

}  // namespace

// The per-user program file: $XDG_DATA_HOME/dorvas/DORVAS.EXE, else ~/.local/share/...
bool host_default_program_file(char* out) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::snprintf(out, PATH_MAX, "%s/dorvas/DORVAS.EXE", xdg) < PATH_MAX;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/')
    return std::snprintf(out, PATH_MAX, "%s/.local/share/dorvas/DORVAS.EXE", home) < PATH_MAX;
  return false;
}

namespace {

// An absolute path for a file named on the command line (it may not exist yet).
bool absolute(const char* file, char* out) {
  if (file[0] == '/') return std::snprintf(out, PATH_MAX, "%s", file) < PATH_MAX;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return false;
  return std::snprintf(out, PATH_MAX, "%s/%s", cwd, file) < PATH_MAX;
}

// Why a program file the user named cannot be used, or null when it can: an existing one must
// be a regular file this user may read and write (the settings block is saved into it; a FIFO
// or a device could hold every open); a missing one is made from the executable, so the
// nearest directory that exists on its way must take new entries. A link to nothing is
// refused, never replaced by a file of its own.
const char* program_file_unusable(const char* file) {
  struct stat st;
  if (stat(file, &st) == 0) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    return access(file, R_OK | W_OK) == 0 ? nullptr : std::strerror(errno);
  }
  if (errno != ENOENT) return std::strerror(errno);
  if (lstat(file, &st) == 0) return "a symbolic link to nothing";
  char dir[PATH_MAX];
  std::snprintf(dir, sizeof dir, "%s", file);
  for (;;) {
    char* slash = std::strrchr(dir, '/');
    if (!slash) return "no directory";
    *(slash == dir ? slash + 1 : slash) = '\0';
    if (stat(dir, &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
      return access(dir, W_OK | X_OK) == 0 ? nullptr : std::strerror(errno);
    }
    if (errno != ENOENT) return std::strerror(errno);
  }
}

// Why a drive's directory cannot be used, or null.
const char* drive_unusable(const char* dir) {
  struct stat st;
  if (stat(dir, &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  return access(dir, R_OK | X_OK) == 0 ? nullptr : std::strerror(errno);
}

int refuse(const MachineOrigin& origin, const char* option, const char* value, const char* why) {
  char binding[PATH_MAX + 64];
  machine_binding_text(origin, option, value, binding, sizeof binding);
  char line[2 * PATH_MAX + 160];
  std::snprintf(line, sizeof line, "%s: %s", binding, why);
  machine_warn(line);
  return 2;
}

}  // namespace

int host_drives_check(const MachineOptions& opts) {
  for (int i = 0; i < opts.drive_count; ++i) {
    const MachineDrive& d = opts.drives[i];
    if (const char* why = drive_unusable(d.dir)) {
      char value[PATH_MAX + 4];
      std::snprintf(value, sizeof value, "%c=%s", d.letter, d.dir);
      return refuse(d.origin, "drive", value, why);
    }
  }
  const char* pf = opts.program_file;
  if (!pf || std::strcmp(pf, "none") == 0) return 0;
  char file[PATH_MAX];
  const char* why = absolute(pf, file) ? program_file_unusable(file) : std::strerror(ENAMETOOLONG);
  return why ? refuse(opts.program_file_origin, "program-file", pf, why) : 0;
}

bool host_drive_c_named(const MachineOptions& opts) {
  for (int i = 0; i < opts.drive_count; ++i)
    if (opts.drives[i].letter == 'C') return true;
  return false;
}

void host_drives_boot(const MachineOptions& opts) {
  if (!host_drive_c_named(opts)) dos_map_drive('C', "/");  // a drive named beside it adds a letter
  for (int i = 0; i < opts.drive_count; ++i) {
    if (dos_map_drive(opts.drives[i].letter, opts.drives[i].dir) == 0) continue;
    char line[PATH_MAX + 64];
    std::snprintf(line, sizeof line, "drive %c: %s is not a directory", opts.drives[i].letter,
                  opts.drives[i].dir);
    machine_warn(line);
  }
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd) || !dos_start_in(cwd)) machine_warn("the start directory cannot be used");

  const ssize_t n = readlink("/proc/self/exe", host_drives.exe, sizeof host_drives.exe - 1);
  host_drives.exe[n > 0 ? n : 0] = '\0';
  if (host_drives.exe[0]) {
    dos_set_running_program(host_drives.exe);
    dos_sweep_copies(host_drives.exe);  // a settings save through a copy that was killed
  }

  const char* pf = opts.program_file;
  if (pf && std::strcmp(pf, "none") == 0) {
    dos_set_program_file(nullptr, nullptr);
  } else if (pf ? absolute(pf, host_drives.program_file)
                : host_default_program_file(host_drives.program_file)) {
    dos_sweep_copies(host_drives.program_file);  // a first use that was killed
    dos_set_program_file(host_drives.program_file, host_drives.exe[0] ? host_drives.exe : nullptr);
  }
}
