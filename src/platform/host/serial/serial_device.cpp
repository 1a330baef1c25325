// Whether a path can serve as a COM port's device, looked at without opening it: opening a
// serial line raises its DTR, which a line the program never uses must not see.
#include <linux/major.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host/serial/net_line.h"
#include "platform/host/serial/serial.h"

namespace {

constexpr const char not_serial[] = "not a serial device";
constexpr unsigned first_serial_minor = 64;  // below: the virtual consoles tty0-tty63
// Character devices that are never a serial line, known by their major number where sysfs,
// which names every device's class, is not mounted (some containers): the memory devices
// (/dev/null, /dev/zero, /dev/full, /dev/random, /dev/urandom, /dev/mem, /dev/kmsg), the misc
// devices, input, sound and frame buffers.
constexpr unsigned no_serial_majors[] = {MEM_MAJOR, MISC_MAJOR, INPUT_MAJOR, SOUND_MAJOR, FB_MAJOR};

// Whether a process other than except holds an flock on the file (seen in /proc/locks).
bool locked(const struct stat& st, pid_t except) {
  std::FILE* f = std::fopen("/proc/locks", "r");
  if (!f) return false;
  char line[256];
  bool held = false;
  while (!held && std::fgets(line, sizeof line, f)) {
    char kind[16] = {};
    long pid = 0;
    unsigned maj = 0, min = 0;
    unsigned long ino = 0;
    if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &maj, &min, &ino) == 5 &&
        std::strcmp(kind, "FLOCK") == 0 && pid != except && maj == major(st.st_dev) &&
        min == minor(st.st_dev) && ino == st.st_ino)
      held = true;
  }
  std::fclose(f);
  return held;
}

// The terminal the program runs in, on any of its standard descriptors.
bool own_terminal(dev_t rdev) {
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st = {};
    if (isatty(fd) && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) return true;
  }
  return false;
}

// Whether sysfs lists the character device in another class than "tty" (the class of serial
// lines and other terminals). A device sysfs does not list (a pty) is not refused here.
bool listed_as_no_tty(dev_t rdev) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/subsystem", major(rdev), minor(rdev));
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const char* base = std::strrchr(target, '/');
  return std::strcmp(base ? base + 1 : target, "tty") != 0;
}

int refuse(std::string* why, const char* what) {
  *why = what;
  return -1;
}

// Whether path is a serial line this program may use: 0 with its stat in *st, or -1 with why
// not.
int check_path(const char* path, struct stat* st, std::string* why) {
  if (std::strlen(path) >= PATH_MAX) return refuse(why, std::strerror(ENAMETOOLONG));
  if (access(path, R_OK | W_OK) != 0) return refuse(why, std::strerror(errno));
  if (stat(path, st) != 0) return refuse(why, std::strerror(errno));
  if (!S_ISCHR(st->st_mode)) return refuse(why, not_serial);
  const unsigned maj = major(st->st_rdev), min = minor(st->st_rdev);
  // /dev/tty, /dev/console, /dev/ptmx; the virtual consoles; the program's own terminal.
  if (maj == TTYAUX_MAJOR || (maj == TTY_MAJOR && min < first_serial_minor)) return refuse(why, not_serial);
  for (unsigned m : no_serial_majors)
    if (maj == m) return refuse(why, not_serial);
  if (own_terminal(st->st_rdev)) return refuse(why, not_serial);
  if (listed_as_no_tty(st->st_rdev)) return refuse(why, not_serial);
  return 0;
}

}  // namespace

int serial_device_check_path(const char* path, std::string* why) {
  struct stat st = {};
  return check_path(path, &st, why);
}

int serial_target_check(const char* target, std::string* why) {
  NetAddress address;
  const int net = net_address_parse(target, &address, why);
  if (net != 0) return net < 0 ? -1 : 0;
  return serial_device_check_path(target, why);
}

bool serial_device_locked(const char* path, pid_t except) {
  struct stat st = {};
  return stat(path, &st) == 0 && locked(st, except);
}

int serial_device_check(const char* path, std::string* why) {
  struct stat st = {};
  if (check_path(path, &st, why) != 0) return -1;
  if (locked(st, 0)) return refuse(why, "locked by another program");
  return 0;
}
