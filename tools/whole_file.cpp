// Files written whole or not at all: a temporary file beside the target, renamed into place;
// what is not a regular file is written directly.
#include "whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int link_hops_max = 40;  // as the kernel follows them
constexpr int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

struct WholeFiles {
  char temp[4096] = {};  // the temporary being written, "" when none
};

WholeFiles whole_files;

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int fail(const std::string& path, int err, std::string* why) {
  *why = path + ": " + std::strerror(err);
  return err;
}

// The name a rename must replace: path with the symbolic links of its last part followed.
int final_name(const std::string& path, std::string* out) {
  std::string name = path;
  for (int hops = 0; hops <= link_hops_max; ++hops) {
    struct stat st = {};
    if (lstat(name.c_str(), &st) != 0 && errno != ENOENT) return errno;
    if (!S_ISLNK(st.st_mode)) {  // the file, or the name of one to be made
      *out = name;
      return 0;
    }
    char target[4096];
    const ssize_t n = readlink(name.c_str(), target, sizeof target);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) == sizeof target) return ENAMETOOLONG;
    const std::string to(target, static_cast<size_t>(n));
    name = to[0] == '/' ? to : directory_of(name) + "/" + to;
  }
  return ELOOP;
}

// Where the bytes go: the name to replace through a temporary file, or path itself, written
// directly. exists: something was there, its status in st.
struct WholeTarget {
  std::string name;
  bool direct = false;
  bool exists = false;
  struct stat st = {};
};

int target_of(const char* path, bool no_clobber, WholeTarget* t, std::string* why) {
  if (stat(path, &t->st) == 0) {
    t->exists = true;
    if (no_clobber) return fail(path, EEXIST, why);
    if (S_ISDIR(t->st.st_mode)) return fail(path, EISDIR, why);
  } else if (errno != ENOENT) {
    return fail(path, errno, why);
  }
  if (t->exists && !S_ISREG(t->st.st_mode)) {
    t->name = path;
    t->direct = true;
    return access(path, W_OK) == 0 ? 0 : fail(path, errno, why);
  }
  if (const int err = final_name(path, &t->name)) return fail(path, err, why);
  struct stat named = {};
  const bool same =
      stat(t->name.c_str(), &named) == 0 && named.st_dev == t->st.st_dev && named.st_ino == t->st.st_ino;
  if (t->exists && !same) {
    // A link that names no path (an open descriptor's in /proc): the file itself, directly.
    t->name = path;
    t->direct = true;
    return 0;
  }
  const std::string dir = directory_of(t->name);
  if (stat(dir.c_str(), &named) != 0) return fail(path, errno, why);
  if (!S_ISDIR(named.st_mode)) return fail(path, ENOTDIR, why);
  if (access(dir.c_str(), W_OK | X_OK) != 0) return fail(path, errno, why);
  return 0;
}

int filled(const char* path, int fd, int err, const std::string& reason, std::string* why) {
  if (close(fd) != 0 && !err) err = errno;
  if (!err) return 0;
  *why = std::string(path) + ": " + (reason.empty() ? std::strerror(err) : reason);
  return err;
}

int write_direct(const char* path, WholeFileFill fill, void* ctx, std::string* why) {
  const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(path, errno, why);
  std::string reason;
  const int err = fill(fd, ctx, &reason);
  return filled(path, fd, err, reason, why);
}

// The old file's owner and group where the system lets us (only root may give a file away;
// a group of our own is allowed), then its mode; a new file: the mode any new file gets.
void keep_mode(int fd, const WholeTarget& t) {
  if (!t.exists) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return;
  }
  if (fchown(fd, t.st.st_uid, t.st.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), t.st.st_gid);
  fchmod(fd, t.st.st_mode & 07777);
}

// Renames without replacing what is there: a hard link cannot be made over an existing name.
int rename_no_clobber(const char* from, const char* to) {
  if (link(from, to) != 0) return errno;
  unlink(from);
  return 0;
}

void on_ending_signal(int sig) {
  whole_file_abandon();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered, and the process ended, once this handler returns
}

}  // namespace

int whole_file_check(const char* path, bool no_clobber, std::string* why) {
  WholeTarget t;
  return target_of(path, no_clobber, &t, why);
}

int whole_file_write(const char* path, bool no_clobber, WholeFileFill fill, void* ctx, std::string* why) {
  WholeTarget t;
  if (const int err = target_of(path, no_clobber, &t, why)) return err;
  if (t.direct) return write_direct(path, fill, ctx, why);
  const size_t slash = t.name.rfind('/');
  const std::string base = slash == std::string::npos ? t.name : t.name.substr(slash + 1);
  const std::string temp = directory_of(t.name) + "/." + base + ".XXXXXX";
  if (temp.size() >= sizeof whole_files.temp) return fail(path, ENAMETOOLONG, why);
  // mkostemp fills the name in place: a signal from here on finds the file it made.
  std::memcpy(whole_files.temp, temp.c_str(), temp.size() + 1);
  const int fd = mkostemp(whole_files.temp, O_CLOEXEC);
  if (fd < 0) {
    whole_files.temp[0] = '\0';
    return fail(path, errno, why);
  }
  keep_mode(fd, t);
  std::string reason;
  int err = filled(path, fd, fill(fd, ctx, &reason), reason, why);
  if (!err) {
    err = no_clobber ? rename_no_clobber(whole_files.temp, t.name.c_str())
                     : (rename(whole_files.temp, t.name.c_str()) != 0 ? errno : 0);
    if (err) fail(path, err, why);
  }
  if (err) whole_file_abandon();
  whole_files.temp[0] = '\0';
  return err;
}

void whole_file_abandon() {
  if (whole_files.temp[0]) unlink(whole_files.temp);
  whole_files.temp[0] = '\0';
}

void whole_file_on_signals() {
  struct sigaction sa = {};
  sa.sa_handler = on_ending_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : ending_signals) sigaddset(&sa.sa_mask, sig);  // one handler at a time
  for (int sig : ending_signals) sigaction(sig, &sa, nullptr);
}
