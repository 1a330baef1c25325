// Files written whole or not at all: a temporary file in the same directory, renamed into
// place once every byte is in it. A signal that ends rz31grab before the rename leaves the old
// file (or none): the restore step takes the temporary away.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "grab.h"
#include "platform/pc.h"

namespace {

struct GrabFiles {
  char temp[4096] = {};  // the temporary being written, "" when none
  bool stop_registered = false;
};

GrabFiles grab_files;

void remove_temp() {
  if (grab_files.temp[0]) unlink(grab_files.temp);
  grab_files.temp[0] = '\0';
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int fail(const std::string& path, int err, std::string* why) {
  *why = path + ": " + std::strerror(err);
  return err;
}

// Renames without replacing what is there: a hard link cannot be made over an existing name.
int rename_no_clobber(const char* from, const char* to) {
  if (link(from, to) != 0) return errno;
  unlink(from);
  return 0;
}

}  // namespace

int grab_write_all(int fd, const GrabBytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int grab_check_file(const char* path, bool no_clobber, std::string* why) {
  struct stat st{};
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return fail(path, EISDIR, why);
  const std::string dir = directory_of(path);
  if (stat(dir.c_str(), &st) != 0) return fail(path, errno, why);
  if (!S_ISDIR(st.st_mode)) return fail(path, ENOTDIR, why);
  if (access(dir.c_str(), W_OK | X_OK) != 0) return fail(path, errno, why);
  if (no_clobber && access(path, F_OK) == 0) return fail(path, EEXIST, why);
  return 0;
}

int grab_write_file(const char* path, const GrabBytes& bytes, bool no_clobber, std::string* why) {
  if (const int err = grab_check_file(path, no_clobber, why)) return err;
  const std::string whole = path;
  const size_t slash = whole.rfind('/');
  const std::string base = slash == std::string::npos ? whole : whole.substr(slash + 1);
  const std::string temp = directory_of(path) + "/." + base + ".XXXXXX";
  if (temp.size() >= sizeof grab_files.temp) return fail(path, ENAMETOOLONG, why);
  if (!grab_files.stop_registered) {
    pc_at_stop(remove_temp);
    grab_files.stop_registered = true;
  }
  std::memcpy(grab_files.temp, temp.c_str(), temp.size() + 1);
  const int fd = mkostemp(grab_files.temp, O_CLOEXEC);
  if (fd < 0) {
    grab_files.temp[0] = '\0';
    return fail(path, errno, why);
  }
  // As a newly created file would be: what the umask leaves of read and write for all.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  int err = grab_write_all(fd, bytes);
  if (close(fd) != 0 && !err) err = errno;
  if (err) {
    remove_temp();
    return fail(path, err, why);
  }
  // A SIGTERM that came while the bytes went out ends rz31grab here, before the rename.
  pc_pump();
  err = no_clobber ? rename_no_clobber(grab_files.temp, path) : (rename(grab_files.temp, path) != 0 ? errno : 0);
  if (err) {
    remove_temp();
    return fail(path, err, why);
  }
  grab_files.temp[0] = '\0';
  return 0;
}
