// DOS file handles: create, open, read, write, seek, device information, file time, close.
// The running program file is written through a copy that replaces it at close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos_internal.h"

namespace {

constexpr int handle_count = 20;  // FILES=20
constexpr int first_program_handle = 5;

enum class Kind : uint8_t { free, console, device, file };

struct Handle {
  Kind kind;
  uint8_t access;       // dos_access_read, _write or _read_write
  uint8_t device_bits;  // 4400h DX of a device
  char drive;
  int fd;
  bool written;
  // The value 5700h gave, with the exact host time stamp it came from.
  bool stamp_known;
  uint16_t stamp_time, stamp_date;
  timespec stamp_ns;
  // A time set by 5701h, applied again at close (DOS writes it to the directory then).
  bool time_set;
  timespec set_ns;
  // The running program file: edited through a copy in its directory.
  bool via_copy;
  bool copy_made;
  char path[PATH_MAX];
  char copy_path[PATH_MAX];
};

struct Files {
  Handle h[handle_count];
  dev_t running_dev;
  ino_t running_ino;
  bool running_known;
};

Files files;

// Handles 0-2 are the console (CON), 3 AUX and 4 PRN, inert here.
void std_handles() {
  for (int i = 0; i < handle_count; ++i) {
    files.h[i] = {};
    files.h[i].fd = -1;
  }
  for (int i = 0; i < first_program_handle; ++i) {
    files.h[i].kind = i < 3 ? Kind::console : Kind::device;
    files.h[i].access = dos_access_read_write;
    files.h[i].device_bits = i < 3 ? 0x83 : 0x80;
  }
}

void drop_copy(Handle& h) {
  if (h.copy_made) unlink(h.copy_path);
  h.copy_made = false;
}

// A crash or an end without close: the old program file stays, the copy goes. A give-back step
// (unlink() only, of names kept in the handles).
void drop_copies() {
  for (Handle& h : files.h)
    if (h.kind == Kind::file) drop_copy(h);
}

PcResetHook reset_hook{[] {
  for (Handle& h : files.h)
    if (h.kind == Kind::file) {
      drop_copy(h);
      close(h.fd);
    }
  files = {};
  std_handles();
}};

Handle* handle_of(uint16_t n) {
  if (n >= handle_count || files.h[n].kind == Kind::free) return nullptr;
  return &files.h[n];
}

int free_handle() {
  for (int i = first_program_handle; i < handle_count; ++i)
    if (files.h[i].kind == Kind::free) return i;
  return -1;
}

bool can_write(const Handle& h) { return h.access == dos_access_write || h.access == dos_access_read_write; }
bool can_read(const Handle& h) { return h.access == dos_access_read || h.access == dos_access_read_write; }

// Makes the copy of the running program file that the handle's writes go to, at the same
// position. Returns 0 or an errno.
int make_copy(Handle& h, bool empty) {
  const int fd = dos_copy_open(h.path, h.copy_path);
  if (fd < 0) return errno;
  struct stat st;
  const off_t pos = lseek(h.fd, 0, SEEK_CUR);
  int err = fstat(h.fd, &st) == 0 ? 0 : errno;
  char buf[65536];
  for (off_t at = 0; !err && !empty;) {
    const ssize_t n = pread(h.fd, buf, sizeof buf, at);
    if (n < 0) err = errno;
    if (n <= 0) break;
    for (ssize_t done = 0; !err && done < n;) {
      const ssize_t w = write(fd, buf + done, static_cast<size_t>(n - done));
      if (w < 0)
        err = errno;
      else
        done += w;
    }
    at += n;
  }
  if (!err && fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  if (err) {
    close(fd);
    unlink(h.copy_path);
    return err;
  }
  lseek(fd, empty ? 0 : pos, SEEK_SET);
  pc_at_give_back(drop_copies);
  close(h.fd);
  h.fd = fd;
  h.copy_made = true;
  return 0;
}

DosResult device_handle(const DosPath& p, uint8_t access) {
  const int n = free_handle();
  if (n < 0) return dos_fail_code(dos_err_too_many_open);
  files.h[n] = {};
  files.h[n].kind = Kind::device;
  files.h[n].access = access;
  files.h[n].device_bits = p.device_bits;
  files.h[n].drive = p.drive;
  files.h[n].fd = -1;
  return dos_ok(static_cast<uint16_t>(n));
}

enum class How : uint8_t { open, create, create_new, truncate };

// What an existing host name is to DOS. A character device (/dev/null, a terminal, a line, a
// link to one) is DOS's character device and is never opened: a terminal or a line can wait in
// open(), and writes would reach it. A FIFO, a socket or a block device is nothing a DOS file
// can be: access denied, so nothing waits for a peer that never comes.
enum class Node : uint8_t { file, device, refused, missing };

Node node_of(const char* host) {
  struct stat st;
  if (stat(host, &st) != 0) return Node::missing;  // a link to nothing opens like a new name
  if (S_ISREG(st.st_mode)) return Node::file;
  return S_ISCHR(st.st_mode) ? Node::device : Node::refused;
}

// open() that never waits and gives only a regular file: a name swapped for a FIFO, a socket or
// a device after node_of looked fails with EACCES. The descriptor blocks again once it is known
// to be a file.
int open_file_fd(const char* host, int flags) {
  const int fd = open(host, flags | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    // ENXIO: a FIFO without a reader, a socket, a device with nothing behind it.
    if (errno == ENXIO && node_of(host) != Node::file) errno = EACCES;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

DosResult open_file(const char* name, uint8_t access, How how, uint16_t attr) {
  if (access > dos_access_read_write) return dos_fail_code(dos_err_invalid_access);
  const bool writes = access != dos_access_read || how != How::open;
  // A drive that fails fails before any name on it is looked at.
  const DosOp op = writes ? DosOp::open_write : DosOp::open_read;
  const char drive = dos_path_drive(name);
  if (const int e = dos_fault(drive, op, nullptr)) return dos_fail_errno(e, drive, op, 2);
  DosPath p;
  const int r = dos_resolve(name, &p, true);
  if (r > 0) return dos_fail_code(static_cast<uint16_t>(r));
  if (r < 0) return dos_fail_errno(-r, drive, op, dos_err_path_not_found);
  if (p.device) return device_handle(p, access);
  if (p.is_dir) return dos_fail_code(dos_err_access_denied);
  if (p.exists) {
    const Node node = node_of(p.host);
    if (node == Node::device) {
      p.device_bits = dos_dev_char;
      return device_handle(p, access);
    }
    if (node == Node::refused) return dos_fail_code(dos_err_access_denied);
  }
  if ((how == How::open || how == How::truncate) && !p.exists) return dos_fail_code(dos_err_file_not_found);
  if (how == How::create_new && p.exists) return dos_fail_code(dos_err_file_exists);
  const int n = free_handle();
  if (n < 0) return dos_fail_code(dos_err_too_many_open);

  int flags = O_CLOEXEC | (access == dos_access_read    ? O_RDONLY
                           : access == dos_access_write ? O_WRONLY
                                                        : O_RDWR);
  if (how == How::create) flags = O_CLOEXEC | O_RDWR | O_CREAT | O_TRUNC;
  if (how == How::create_new) flags = O_CLOEXEC | O_RDWR | O_CREAT | O_EXCL;
  if (how == How::truncate) flags |= O_TRUNC;
  Handle h{};
  h.kind = Kind::file;
  h.access = how == How::open ? access : dos_access_read_write;
  h.drive = p.drive;
  std::snprintf(h.path, sizeof h.path, "%s", p.host);
  int fd = -1;
  bool busy = false;
  if (writes && p.exists) {
    // A file without write permission is DOS's read-only file: refused for writing even when
    // the host would let this user write it (root), and even when it is the running program.
    struct stat st;
    if (stat(p.host, &st) == 0 && (st.st_mode & 0222) == 0) return dos_fail_code(dos_err_access_denied);
    // The running program cannot be written in place (ETXTBSY): through a copy.
    const int probe = open_file_fd(p.host, O_RDONLY | O_CLOEXEC);
    if (probe >= 0 && dos_is_running_program(probe)) {
      busy = true;
      fd = probe;
    } else if (probe >= 0) {
      close(probe);
    }
  }
  if (!busy) {
    fd = open_file_fd(p.host, flags);
    if (fd < 0 && errno == ETXTBSY) {
      busy = true;
      fd = open_file_fd(p.host, O_RDONLY | O_CLOEXEC);
    }
  }
  if (fd < 0) return dos_fail_errno(errno, p.drive, op, dos_err_file_not_found);
  // Opened read-only for the copy, the running program must still be one this user may write.
  if (busy && faccessat(AT_FDCWD, p.host, W_OK, AT_EACCESS) != 0) {
    const int err = errno;
    close(fd);
    return dos_fail_errno(err, p.drive, DosOp::open_write, dos_err_access_denied);
  }
  h.fd = fd;
  if (busy) {
    // The copy goes beside the file itself, not beside a link to it.
    char real[PATH_MAX];
    if (realpath(p.host, real)) std::memcpy(h.path, real, sizeof h.path);
    h.via_copy = true;
    if (how != How::open) {
      if (const int e = make_copy(h, true)) {
        close(h.fd);
        return dos_fail_errno(e, p.drive, DosOp::open_write, dos_err_path_not_found);
      }
    }
  }
  if ((how == How::create || how == How::create_new) && (attr & 0x01)) fchmod(h.fd, 0444);
  files.h[n] = h;
  return dos_ok(static_cast<uint16_t>(n));
}

}  // namespace

bool dos_is_running_program(int fd) {
  struct stat st;
  return files.running_known && fstat(fd, &st) == 0 && st.st_dev == files.running_dev &&
         st.st_ino == files.running_ino;
}

void dos_set_running_program(const char* host_file) {
  struct stat st;
  files.running_known = host_file && stat(host_file, &st) == 0;
  if (files.running_known) {
    files.running_dev = st.st_dev;
    files.running_ino = st.st_ino;
  }
}

DosResult dos_create(const char* name, uint16_t attr) {
  return open_file(name, dos_access_read_write, How::create, attr);
}
DosResult dos_open(const char* name, uint8_t access) { return open_file(name, access & 0x07, How::open, 0); }
DosResult dos_create_new(const char* name, uint16_t attr) {
  return open_file(name, dos_access_read_write, How::create_new, attr);
}
DosResult dos_open_truncate(const char* name) {
  return open_file(name, dos_access_read_write, How::truncate, 0);
}

DosResult dos_close(uint16_t n) {
  Handle* h = handle_of(n);
  if (!h) return dos_fail_code(dos_err_invalid_handle);
  DosResult r = dos_ok(0);
  if (h->kind == Kind::file) {
    if (h->time_set) {
      const timespec times[2] = {{0, UTIME_OMIT}, h->set_ns};
      futimens(h->fd, times);
    }
    if (h->copy_made) {
      // Whole and on disk before it takes the program file's name: a crash leaves the old
      // file or the new one, never half of either.
      if (fsync(h->fd) != 0 || rename(h->copy_path, h->path) != 0) {
        r = dos_fail_errno(errno, h->drive, DosOp::write, dos_err_access_denied);
        unlink(h->copy_path);
      }
      h->copy_made = false;
    }
    if (close(h->fd) != 0 && !r.carry)
      r = dos_fail_errno(errno, h->drive, DosOp::write, dos_err_access_denied);
  }
  *h = {};
  h->fd = -1;
  return r;
}

DosResult dos_read(uint16_t n, void* buf, uint16_t count) {
  Handle* h = handle_of(n);
  if (!h) return dos_fail_code(dos_err_invalid_handle);
  if (!can_read(*h)) return dos_fail_code(dos_err_access_denied);
  if (h->kind != Kind::file) return dos_ok(0);  // devices read as empty
  if (const int e = dos_fault(h->drive, DosOp::read, nullptr))
    return dos_fail_errno(e, h->drive, DosOp::read, 5);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = read(h->fd, static_cast<char*>(buf) + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return dos_fail_errno(errno, h->drive, DosOp::read, dos_err_access_denied);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return dos_ok(static_cast<uint16_t>(done));
}

DosResult dos_write(uint16_t n, const void* buf, uint16_t count) {
  Handle* h = handle_of(n);
  if (!h) return dos_fail_code(dos_err_invalid_handle);
  if (!can_write(*h)) return dos_fail_code(dos_err_access_denied);
  if (h->kind == Kind::console) {
    dos_console_out(static_cast<const char*>(buf), count);
    return dos_ok(count);
  }
  if (h->kind == Kind::device) return dos_ok(count);  // discarded
  uint32_t allowed = count;
  if (const int e = dos_fault(h->drive, DosOp::write, &allowed)) {
    if (e != ENOSPC && e != EDQUOT && e != EFBIG) return dos_fail_errno(e, h->drive, DosOp::write, 5);
    allowed = 0;
  }
  if (h->via_copy && !h->copy_made)
    if (const int e = make_copy(*h, false))
      return dos_fail_errno(e, h->drive, DosOp::write, dos_err_access_denied);
  h->written = true;
  if (count == 0) {
    const off_t at = lseek(h->fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(h->fd, at) != 0) return dos_fail_errno(errno, h->drive, DosOp::write, 5);
    return dos_ok(0);
  }
  size_t done = 0;
  while (done < allowed) {
    const ssize_t w = write(h->fd, static_cast<const char*>(buf) + done, allowed - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;  // a short write
    if (w < 0 && done == 0) return dos_fail_errno(errno, h->drive, DosOp::write, dos_err_access_denied);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  return dos_ok(static_cast<uint16_t>(done));
}

DosResult dos_seek(uint16_t n, uint8_t origin, int32_t offset) {
  Handle* h = handle_of(n);
  if (!h) return dos_fail_code(dos_err_invalid_handle);
  if (origin > dos_seek_end) return dos_fail_code(dos_err_invalid_function);
  if (h->kind != Kind::file) return dos_ok(0);
  const int whence = origin == dos_seek_set ? SEEK_SET : origin == dos_seek_cur ? SEEK_CUR : SEEK_END;
  const off_t at = lseek(h->fd, offset, whence);
  if (at < 0) return dos_fail_code(errno == EINVAL ? dos_err_invalid_function : dos_err_invalid_handle);
  const uint32_t pos = static_cast<uint32_t>(at);
  return {.ax = static_cast<uint16_t>(pos), .dx = static_cast<uint16_t>(pos >> 16)};
}

DosResult dos_ioctl_info(uint16_t n) {
  Handle* h = handle_of(n);
  if (!h) return dos_fail_code(dos_err_invalid_handle);
  if (h->kind != Kind::file) return {.ax = h->device_bits, .dx = h->device_bits};
  // A disk file: the drive number, bit 6 set while it has not been written.
  const uint16_t dx = static_cast<uint16_t>((h->drive - 'A') | (h->written ? 0 : 0x40));
  return {.ax = dx, .dx = dx};
}

DosResult dos_get_file_time(uint16_t n) {
  Handle* h = handle_of(n);
  if (!h) return dos_fail_code(dos_err_invalid_handle);
  if (h->kind != Kind::file) {
    const DosDateTime t = dos_now();
    const uint16_t time = static_cast<uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
    const uint16_t date = static_cast<uint16_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
    return {.cx = time, .dx = date};
  }
  struct stat st;
  if (fstat(h->fd, &st) != 0) return dos_fail_errno(errno, h->drive, DosOp::read, 5);
  h->stamp_ns = st.st_mtim;
  dos_pack_time(h->stamp_ns, &h->stamp_time, &h->stamp_date);
  h->stamp_known = true;
  return {.cx = h->stamp_time, .dx = h->stamp_date};
}

DosResult dos_set_file_time(uint16_t n, uint16_t time, uint16_t date) {
  Handle* h = handle_of(n);
  if (!h) return dos_fail_code(dos_err_invalid_handle);
  if (h->kind != Kind::file) return dos_ok(0);
  // The value 5700h gave on this handle: the exact stamp it came from, nanoseconds included.
  const timespec when = h->stamp_known && time == h->stamp_time && date == h->stamp_date
                            ? h->stamp_ns
                            : dos_unpack_time(time, date);
  const timespec times[2] = {{0, UTIME_OMIT}, when};
  if (!h->via_copy || h->copy_made) {
    if (futimens(h->fd, times) != 0) return dos_fail_errno(errno, h->drive, DosOp::write, 5);
  } else if (utimensat(AT_FDCWD, h->path, times, 0) != 0) {
    return dos_fail_errno(errno, h->drive, DosOp::write, 5);
  }
  h->time_set = true;
  h->set_ns = when;
  return dos_ok(0);
}
