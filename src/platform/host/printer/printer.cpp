// The --lpt1 binding: a file (appended) or a printer device behind INT 17h, or one of the
// CUPS and IPP forms (printer_cups.h).
//
// A file takes a print's bytes into a buffer, written out in one go when the CPU next idles
// (the print is over: a print to a file never waits), when the buffer is full and when the
// binding closes or the program ends; a write that fails then is the I/O error of the next
// byte, as a printer that lost a byte reports it. A device takes each byte as it comes: its
// busy line is the printer's.
#include "platform/host/printer/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/bios_printer.h"
#include "platform/host/host.h"
#include "platform/host/notice.h"
#include "platform/host/printer/print_jobs.h"
#include "platform/host/printer/printer_cups.h"
#include "platform/pc.h"

namespace {

constexpr size_t file_buffer_bytes = 65536;  // a large print is some 20 KB

struct HostPrinter {
  int fd = -1;
  bool device = false;   // written without blocking; a full device is a busy printer
  bool latched = false;  // a byte the device could not take yet: the printer is busy
  uint8_t latch = 0;
  bool error_pending = false;              // a byte was lost: the next byte reports the I/O error
  uint8_t buffer[file_buffer_bytes] = {};  // a file's bytes not yet written
  size_t buffered = 0;
  bool hooks_in = false;
  char path[PATH_MAX] = {};  // the file, for the notice of a print that was not written whole
};

HostPrinter host_printer;

// 0 written, else the errno of the write that failed (the rest of the buffer is lost).
int flush_file() {
  size_t done = 0;
  int failed = 0;
  while (done < host_printer.buffered) {
    const ssize_t n = write(host_printer.fd, host_printer.buffer + done, host_printer.buffered - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0 ? errno : ENOSPC;
      host_printer.error_pending = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
  host_printer.buffered = 0;
  return failed;
}

// A give-back step (a crash too: write() only on the kept buffer), so the bytes the program
// sent reach the file or device whichever way the process ends.
void flush_if_buffered() {
  if (host_printer.fd >= 0 && host_printer.buffered > 0) flush_file();
}

// The print is over by the time the CPU idles, and may already read Done: a write that fails
// then is said at once, besides the I/O error the next byte reports.
void flush_when_idle() {
  if (host_printer.fd < 0 || host_printer.buffered == 0) return;
  const int failed = flush_file();
  if (failed == 0) return;
  char line[PATH_MAX + 160];
  std::snprintf(line, sizeof line, "--lpt1 %s: a print was not written whole: %s", host_printer.path,
                std::strerror(failed));
  host_notice(line);
}

// 1 written, 0 the device would block, -1 a write error.
int put(uint8_t byte) {
  for (;;) {
    const ssize_t n = write(host_printer.fd, &byte, 1);
    if (n == 1) return 1;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return host_printer.device ? 0 : -1;
    return -1;
  }
}

void on_writable(void*, int fd, short) {
  if (!host_printer.latched) {
    host_unwatch_fd(fd);
    return;
  }
  const int r = put(host_printer.latch);
  if (r == 0) return;  // still full: keep waiting
  if (r < 0) host_printer.error_pending = true;
  host_printer.latched = false;
  host_unwatch_fd(fd);
}

uint8_t host_status(void*) {
  return host_printer.latched ? lpt_selected : static_cast<uint8_t>(lpt_not_busy | lpt_selected);
}

bool host_strobe(void*, uint8_t byte) {
  if (!host_printer.device && host_printer.buffered == file_buffer_bytes) flush_file();
  if (host_printer.error_pending) {
    host_printer.error_pending = false;
    return false;
  }
  if (!host_printer.device) {
    host_printer.buffer[host_printer.buffered++] = byte;
    return true;
  }
  const int r = put(byte);
  if (r < 0) return false;
  if (r == 0) {
    host_printer.latched = true;
    host_printer.latch = byte;
    host_watch_fd(host_printer.fd, POLLOUT, on_writable, nullptr);
  }
  return true;
}

void close_binding() {
  flush_if_buffered();
  if (host_printer.fd >= 0) {
    host_unwatch_fd(host_printer.fd);
    close(host_printer.fd);
  }
  const bool hooks_in = host_printer.hooks_in;
  host_printer = {};
  host_printer.hooks_in = hooks_in;
}

}  // namespace

const char* host_printer_note(const char* lpt1) {
  return lpt1 && host_printer_cups_form(lpt1) ? host_printer_cups_note(lpt1) : nullptr;
}

int host_printer_boot(const MachineOptions& opts) {
  const char* lpt1 = opts.lpt1;
  print_jobs_end();
  close_binding();
  lpt_unbind();
  if (lpt1 && host_printer_cups_form(lpt1)) return host_printer_cups_bind(lpt1);
  host_printer_cups_unbind();  // prints kept for a server go all the same
  if (!lpt1 || std::strcmp(lpt1, "none") == 0) return 0;
  struct stat st = {};
  const bool exists = stat(lpt1, &st) == 0;
  const bool device = exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
  const int fd = device ? open(lpt1, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                        : open(lpt1, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    char line[PATH_MAX + 160];
    std::snprintf(line, sizeof line, "--lpt1 %s: %s", lpt1, std::strerror(errno));
    machine_warn(line);
    return -1;
  }
  host_printer.fd = fd;
  host_printer.device = device;
  std::snprintf(host_printer.path, sizeof host_printer.path, "%s", lpt1);
  if (!host_printer.hooks_in) {
    host_on_idle(flush_when_idle);
    pc_at_give_back(flush_if_buffered);
    host_printer.hooks_in = true;
  }
  lpt_bind({.status = host_status, .strobe = host_strobe, .byte_ns = lpt_handshake_ns});
  return 0;
}
