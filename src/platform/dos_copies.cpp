// Temporary copies beside a host file: the program file being made on first use, and the
// running program's copy that replaces it at close. Each is "<dir>/.<name>.XXXXXX", held under
// an exclusive flock while it is written; one left by a process killed on the way (nothing to
// hold the lock) is removed at the next start.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_internal.h"

namespace {

constexpr int unique_chars = 6;  // mkstemp's XXXXXX

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether name is ".<base>." followed by what mkstemp puts in place of XXXXXX.
bool copy_name_of(const char* name, const char* base) {
  const size_t base_len = std::strlen(base);
  if (name[0] != '.' || std::strncmp(name + 1, base, base_len) != 0 || name[1 + base_len] != '.')
    return false;
  const char* unique = name + base_len + 2;
  for (int i = 0; i < unique_chars; ++i)
    if (!alnum(unique[i])) return false;
  return unique[unique_chars] == '\0';
}

}  // namespace

int dos_copy_open(const char* file, char out[PATH_MAX]) {
  const char* slash = std::strrchr(file, '/');
  const int dir_len = slash ? static_cast<int>(slash - file) : 0;
  if (std::snprintf(out, PATH_MAX, "%.*s/.%s.XXXXXX", dir_len, file, slash ? slash + 1 : file) >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = mkostemp(out, O_CLOEXEC);
  if (fd >= 0) flock(fd, LOCK_EX);  // a new file nobody else knows of: never waits
  return fd;
}

void dos_sweep_copies(const char* host_file) {
  char real[PATH_MAX];
  if (!host_file || !realpath(host_file, real)) return;
  char* slash = std::strrchr(real, '/');
  if (!slash) return;
  *slash = '\0';
  const char* dir = slash == real ? "/" : real;
  const char* base = slash + 1;
  DIR* d = opendir(dir);
  if (!d) return;
  const int dir_fd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    if (!copy_name_of(e->d_name, base)) continue;
    // Only a regular file nobody holds: a copy another run is writing keeps its lock.
    const int fd = openat(dir_fd, e->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dir_fd, e->d_name, 0);
    close(fd);
  }
  closedir(d);
}
