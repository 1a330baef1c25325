// DOS drives: letters on host directories, a current directory per drive, path resolution
// with live, case-insensitive lookups, reserved device names and the program file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"
#include "platform/dos_internal.h"

namespace {

constexpr int max_dir_chars = 66;                 // "C:\" and the path
constexpr int max_rel_chars = max_dir_chars - 3;  // the path below the root
constexpr int max_components = 64;

struct Drive {
  bool mapped;
  char root[PATH_MAX];          // real host path, no trailing '/' except for "/"
  char cwd[max_rel_chars + 1];  // host names below the root joined by '/', "" at the root
};

struct Drives {
  Drive drive[26];
  int current;                  // default drive, 0 = A
  char start_dir[PATH_MAX];     // host directory the program file is shown in
  char program_file[PATH_MAX];  // "" = none
  char make_from[PATH_MAX];     // "" = never made
};

Drives drives;
PcResetHook reset_hook{[] {
  std::memset(&drives, 0, sizeof drives);
  drives.current = 2;  // C
}};

struct Device {
  const char* name;
  uint8_t bits;  // 4400h DX
};
constexpr Device devices[] = {
    {"CON", 0x83},  {"PRN", 0x80},  {"AUX", 0x80},  {"NUL", 0x84},  {"COM1", 0x80}, {"COM2", 0x80},
    {"COM3", 0x80}, {"COM4", 0x80}, {"LPT1", 0x80}, {"LPT2", 0x80}, {"LPT3", 0x80}, {"CLOCK$", 0x88},
};

const Device* reserved_device(const char* name) {
  char base[16];
  size_t n = 0;
  while (name[n] && name[n] != '.' && n < sizeof base - 1) {
    base[n] = name[n];
    ++n;
  }
  if (name[n] && name[n] != '.') return nullptr;  // too long to be one
  base[n] = '\0';
  for (const Device& d : devices)
    if (strcasecmp(d.name, base) == 0) return &d;
  return nullptr;
}

// Copies a text, cut to fit.
void set_text(char* dst, size_t size, const char* src) {
  const size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// dir + "/" + name into out; false when it does not fit.
bool join(char* out, const char* dir, const char* name) {
  const int n = std::snprintf(out, PATH_MAX, "%s%s%s", dir,
                              dir[0] && dir[std::strlen(dir) - 1] == '/' ? "" : "/", name);
  return n > 0 && n < PATH_MAX;
}

// Finds name in the host directory dir: the exact name first, then ignoring case (the first
// in byte order when several differ only in case). Looked up live: never cached.
// Returns 0 (found, its host name in found), ENOENT, or another errno.
int lookup(const char* dir, const char* name, char* found, size_t found_size) {
  char path[PATH_MAX];
  if (!join(path, dir, name)) return ENAMETOOLONG;
  struct stat st;
  if (lstat(path, &st) == 0) {
    set_text(found, found_size, name);
    return 0;
  }
  if (errno != ENOENT) return errno;
  DIR* d = opendir(dir);
  if (!d) return errno == ENOENT ? ENOENT : errno;
  bool any = false;
  while (const dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name) != 0) continue;
    if (!any || std::strcmp(e->d_name, found) < 0) {
      set_text(found, found_size, e->d_name);
      any = true;
    }
  }
  closedir(d);
  return any ? 0 : ENOENT;
}

// The part of a host path below a drive's root ("" at the root).
const char* below_root(const Drive& d, const char* host) {
  if (std::strcmp(d.root, "/") == 0) return host[0] == '/' ? host + 1 : host;
  const char* rel = host + std::strlen(d.root);
  return *rel == '/' ? rel + 1 : rel;
}

bool is_directory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits a DOS path into its drive and the components it names, . and .. applied; the
// components are those of the drive's current directory first unless the path is absolute.
int split(const char* path, char* drive_out, char comps[][NAME_MAX + 1], int* count) {
  int drive = drives.current;
  if (path[0] && path[1] == ':') {
    const char l = ascii_upper(path[0]);
    if (l < 'A' || l > 'Z') return dos_err_path_not_found;
    drive = l - 'A';
    path += 2;
  }
  if (!drives.drive[drive].mapped) return dos_err_path_not_found;
  *drive_out = static_cast<char>('A' + drive);
  int n = 0;
  auto push = [&](const char* s, size_t len) -> bool {
    if (len == 0 || (len == 1 && s[0] == '.')) return true;
    if (len == 2 && s[0] == '.' && s[1] == '.') {
      if (n > 0) --n;  // never above the drive's root
      return true;
    }
    if (n >= max_components || len > NAME_MAX) return false;
    std::memcpy(comps[n], s, len);
    comps[n][len] = '\0';
    ++n;
    return true;
  };
  if (path[0] != '\\' && path[0] != '/') {
    const char* c = drives.drive[drive].cwd;
    while (*c) {
      const char* e = std::strchr(c, '/');
      const size_t len = e ? static_cast<size_t>(e - c) : std::strlen(c);
      if (!push(c, len)) return dos_err_path_not_found;
      c += len + (e ? 1 : 0);
    }
  }
  const char* p = path;
  while (*p) {
    const char* e = p;
    while (*e && *e != '\\' && *e != '/') ++e;
    if (!push(p, static_cast<size_t>(e - p))) return dos_err_path_not_found;
    p = *e ? e + 1 : e;
  }
  *count = n;
  return 0;
}

}  // namespace

int dos_resolve(const char* path, DosPath* out, bool devices) {
  *out = {};
  if (!path) return dos_err_path_not_found;
  static char comps[max_components][NAME_MAX + 1];
  int n = 0;
  if (const int e = split(path, &out->drive, comps, &n)) return e;
  const Drive& d = drives.drive[out->drive - 'A'];
  if (devices && n > 0) {
    if (const Device* dev = reserved_device(comps[n - 1])) {
      out->device = true;
      out->exists = true;
      out->device_bits = dev->bits;
      set_text(out->host, sizeof out->host, comps[n - 1]);
      return 0;
    }
  }
  char dir[PATH_MAX];
  set_text(dir, sizeof dir, d.root);
  out->exists = true;
  out->is_dir = true;
  for (int i = 0; i < n; ++i) {
    char found[NAME_MAX + 1];
    const int e = lookup(dir, comps[i], found, sizeof found);
    const bool last = i == n - 1;
    if (e == ENOENT && last) {
      out->exists = false;
      out->is_dir = false;
      if (drives.program_file[0] && strcasecmp(comps[i], "DORVAS.EXE") == 0 &&
          std::strcmp(dir, drives.start_dir) == 0) {
        // The program file, shown here because no real one is.
        set_text(out->host, sizeof out->host, drives.program_file);
        out->program_file = true;
        if (drives.make_from[0]) dos_program_file_make(drives.make_from);
        struct stat st;
        out->exists = stat(out->host, &st) == 0;
        return 0;
      }
      // DOS keeps names in upper case: a new file is made under its upper-case name.
      char name[NAME_MAX + 1];
      for (size_t k = 0; k <= std::strlen(comps[i]); ++k) name[k] = ascii_upper(comps[i][k]);
      if (!join(out->host, dir, name)) return dos_err_path_not_found;
      return 0;
    }
    if (e == ENOENT) return dos_err_path_not_found;
    if (e != 0) return -e;
    char next[PATH_MAX];
    if (!join(next, dir, found)) return dos_err_path_not_found;
    std::memcpy(dir, next, sizeof dir);
    const bool isdir = is_directory(dir);
    if (!last && !isdir) return dos_err_path_not_found;
    out->is_dir = isdir;
  }
  set_text(out->host, sizeof out->host, dir);
  return 0;
}

int dos_program_file_make(const char* from) {
  const char* to = drives.program_file;
  struct stat st;
  if (lstat(to, &st) == 0) return 0;  // never in place of what is there, a link to nothing too
  // The directories on the way, then a copy under a temporary name renamed into place, so a
  // half-made program file is never seen.
  char dir[PATH_MAX];
  set_text(dir, sizeof dir, to);
  for (char* s = dir + 1; *s; ++s)
    if (*s == '/') {
      *s = '\0';
      mkdir(dir, 0777);
      *s = '/';
    }
  FILE* in = std::fopen(from, "rb");
  if (!in) return -1;
  char tmp[PATH_MAX];
  const int fd = dos_copy_open(to, tmp);
  if (fd < 0) {
    std::fclose(in);
    return -1;
  }
  char buf[65536];
  bool ok = true;
  size_t got;
  while (ok && (got = std::fread(buf, 1, sizeof buf, in)) > 0) {
    size_t done = 0;
    while (done < got) {
      const ssize_t w = write(fd, buf + done, got - done);
      if (w <= 0) {
        ok = false;
        break;
      }
      done += static_cast<size_t>(w);
    }
  }
  ok = ok && !std::ferror(in);
  struct stat src;
  if (ok && fstat(fileno(in), &src) == 0) fchmod(fd, src.st_mode & 0777);
  std::fclose(in);
  ok = fsync(fd) == 0 && ok;
  close(fd);
  if (!ok || rename(tmp, to) != 0) {
    unlink(tmp);
    return -1;
  }
  return 0;
}

// ---- 0Eh, 19h, 3Bh, 47h ---------------------------------------------------------------------

DosResult dos_select_drive(uint8_t drive) {
  if (drive < 26 && drives.drive[drive].mapped) drives.current = drive;
  return dos_ok(26);  // AL: the number of drive letters (LASTDRIVE=Z)
}

DosResult dos_get_drive() { return dos_ok(static_cast<uint16_t>(drives.current)); }

char dos_path_drive(const char* path) {
  return path && path[0] && path[1] == ':' ? ascii_upper(path[0]) : static_cast<char>('A' + drives.current);
}

DosResult dos_chdir(const char* path) {
  if (!path || !path[0]) return dos_fail_code(dos_err_path_not_found);
  DosPath p;
  const char drive = dos_path_drive(path);
  if (const int e = dos_fault(drive, DosOp::dir, nullptr)) return dos_fail_errno(e, drive, DosOp::dir, 3);
  const int r = dos_resolve(path, &p, false);
  if (r < 0) return dos_fail_errno(-r, p.drive, DosOp::dir, dos_err_path_not_found);
  if (r > 0) return dos_fail_code(static_cast<uint16_t>(r));
  if (!p.exists || !p.is_dir || p.program_file) return dos_fail_code(dos_err_path_not_found);
  Drive& d = drives.drive[p.drive - 'A'];
  const char* rel = below_root(d, p.host);
  if (std::strlen(rel) > static_cast<size_t>(max_rel_chars)) return dos_fail_code(dos_err_path_not_found);
  set_text(d.cwd, sizeof d.cwd, rel);
  return dos_ok(0);
}

DosResult dos_getcwd(uint8_t drive, char out[64]) {
  out[0] = '\0';
  const int index = drive == 0 ? drives.current : drive - 1;
  if (index < 0 || index >= 26 || !drives.drive[index].mapped) return dos_fail_code(dos_err_invalid_drive);
  const char* c = drives.drive[index].cwd;
  size_t i = 0;
  for (; c[i] && i < 63; ++i) out[i] = c[i] == '/' ? '\\' : ascii_upper(c[i]);
  out[i] = '\0';
  return dos_ok(0x0100);  // AX 0100h on success, as DOS leaves it
}

// ---- the faces ------------------------------------------------------------------------------

int dos_map_drive(char letter, const char* host_dir) {
  letter = ascii_upper(letter);
  if (letter < 'A' || letter > 'Z' || !host_dir) return -1;
  char real[PATH_MAX];
  if (!realpath(host_dir, real) || !is_directory(real)) return -1;
  Drive& d = drives.drive[letter - 'A'];
  d = {};
  d.mapped = true;
  std::memcpy(d.root, real, sizeof d.root);
  return 0;
}

const char* dos_drive_root(char letter) {
  letter = ascii_upper(letter);
  if (letter < 'A' || letter > 'Z' || !drives.drive[letter - 'A'].mapped) return nullptr;
  return drives.drive[letter - 'A'].root;
}

char dos_start_in(const char* host_dir) {
  char real[PATH_MAX];
  if (!host_dir || !realpath(host_dir, real)) return 0;
  int best = -1;
  size_t best_len = 0;
  for (int i = 0; i < 26; ++i) {
    const Drive& d = drives.drive[i];
    if (!d.mapped) continue;
    const size_t len = std::strlen(d.root);
    const bool root_is_slash = std::strcmp(d.root, "/") == 0;
    if (!root_is_slash && (std::strncmp(real, d.root, len) != 0 || (real[len] != '\0' && real[len] != '/')))
      continue;
    if (std::strlen(below_root(d, real)) > static_cast<size_t>(max_rel_chars)) continue;
    if (best < 0 || len > best_len) {
      best = i;
      best_len = len;
    }
  }
  if (best < 0) {
    // Does not fit on any mapped drive: a letter of its own, from D on.
    for (int i = 3; i < 26 && best < 0; ++i)
      if (!drives.drive[i].mapped) best = i;
    if (best < 0 || dos_map_drive(static_cast<char>('A' + best), real) != 0) return 0;
  } else {
    Drive& d = drives.drive[best];
    set_text(d.cwd, sizeof d.cwd, below_root(d, real));
  }
  drives.current = best;
  std::memcpy(drives.start_dir, real, sizeof drives.start_dir);
  return static_cast<char>('A' + best);
}

void dos_set_program_file(const char* host_file, const char* make_from) {
  set_text(drives.program_file, sizeof drives.program_file, host_file ? host_file : "");
  set_text(drives.make_from, sizeof drives.make_from, host_file && make_from ? make_from : "");
}
