// The spool of prints waiting for their CUPS or IPP server: atomic files, one lock each.
#include "platform/host/printer/printer_cups_spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Each spool file starts with this as its first line. spool_load refuses a file that does not, so
// a change here strands prints already waiting.
constexpr const char* magic = "dorvas-print 1";
constexpr const char* suffix = ".job";

bool ends_with(const std::string& s, const char* end) {
  const size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

// Makes each missing folder of path, private to the user (the last one at least).
int make_folders(const std::string& path) {
  // For "/a/b" this makes "/a" at 2 and "/a/b" at 4; starting at 1 passes over the leading slash.
  // On -1, errno is still mkdir's, which spool_write puts in its reason.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  }
  return 0;
}

// Loops because write may take only part of the data or be interrupted by a signal; a size of 0
// succeeds without a write.
bool write_all(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// A relative or unset variable is passed over. An empty result means there is no spool:
// spool_write fails with a reason and spool_list finds nothing.
std::string spool_dir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/dorvas/spool";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/dorvas/spool";
  return std::string();
}

// The process id keeps apart two copies printing in the same second, the count two prints of one
// copy. The count is unguarded, so calls must come from one thread.
std::string spool_job_name() {
  static unsigned count = 0;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  char tail[48];  // the count zero-padded, so that names sort in the order prints were made
  std::snprintf(tail, sizeof tail, "-%d-%06u", static_cast<int>(getpid()), ++count);
  return "dorvas-" + std::string(stamp) + tail;
}

std::string spool_path(const std::string& job_name) { return spool_dir() + "/" + job_name + suffix; }

int spool_write(SpooledPrint* print, std::string* why) {
  const std::string dir = spool_dir();
  if (dir.empty()) {
    *why = "no folder for it (neither XDG_STATE_HOME nor HOME is set)";
    return -1;
  }
  if (make_folders(dir) != 0) {
    *why = dir + ": " + std::strerror(errno);
    return -1;
  }
  const std::string path = spool_path(print->job_name);
  // The leading dot hides the unfinished file from spool_list, and being in the same folder lets
  // rename move it in one step.
  const std::string temp = dir + "/." + print->job_name + suffix;
  std::string head = std::string(magic) + "\ndestination " + print->destination + "\n";
  if (!print->server.empty())
    head += "server " + print->server + "\nport " + std::to_string(print->port) + "\n";
  head += "job-name " + print->job_name + "\n\n";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // The data is synced before the rename, so a file under its final name is whole.
  bool ok = fd >= 0 && write_all(fd, head.data(), head.size()) &&
            write_all(fd, print->bytes.data(), print->bytes.size()) && fsync(fd) == 0;
  // Saved now because close may overwrite errno.
  const int error = errno;
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) == 0) {
    print->path = path;
    return 0;
  }
  *why = path + ": " + std::strerror(ok ? errno : error);
  unlink(temp.c_str());
  return -1;
}

std::vector<std::string> spool_list() {
  std::vector<std::string> paths;
  const std::string dir = spool_dir();
  DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
  if (!d) return paths;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] != '.' && ends_with(name, suffix)) paths.push_back(dir + "/" + name);
  }
  closedir(d);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The lock lives as long as the returned descriptor: the caller keeps it open while using the
// print, then closes it or calls spool_remove. A file locked elsewhere gives -1 at once, without
// waiting.
int spool_lock(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st = {};
  // A link count of 0 means another holder removed the file between the open and the lock; without
  // this check its print could be sent twice.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

bool spool_load(int fd, const std::string& path, SpooledPrint* print) {
  std::string text;
  char buf[65536];
  for (;;) {
    // Reads at an explicit offset, so the descriptor's own position does not matter.
    const ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  // The first blank line ends the header; later ones belong to the print's bytes.
  const size_t end = text.find("\n\n");
  if (end == std::string::npos || text.compare(0, std::strlen(magic) + 1, std::string(magic) + "\n") != 0)
    return false;
  *print = {};
  print->path = path;
  // With "destination cups" and "job-name x", fields start at 15, the last newline of the header
  // is at 42 (end), and the bytes begin at 44.
  for (size_t at = std::strlen(magic) + 1; at <= end;) {
    const size_t eol = text.find('\n', at);
    const std::string line = text.substr(at, eol - at);
    at = eol + 1;
    const size_t space = line.find(' ');
    // Only the first space splits, so a value may itself contain spaces.
    const std::string name = line.substr(0, space),
                      value = space == std::string::npos ? "" : line.substr(space + 1);
    if (name == "destination") print->destination = value;
    if (name == "server") print->server = value;
    if (name == "port") print->port = std::atoi(value.c_str());
    if (name == "job-name") print->job_name = value;
  }
  print->bytes.assign(text.begin() + static_cast<std::ptrdiff_t>(end + 2), text.end());
  // The server may be absent, as spool_write leaves it out when empty; without a destination or
  // job name the print cannot be sent.
  return !print->destination.empty() && !print->job_name.empty();
}

void spool_remove(int fd, const std::string& path) {
  // The name goes while the lock is still held, so whoever locks an already opened descriptor next
  // sees a link count of 0.
  unlink(path.c_str());
  close(fd);
}
