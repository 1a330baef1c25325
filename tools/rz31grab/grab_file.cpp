// rz31grab's files: written whole or not at all (whole_file), and the power switch or Ctrl-C
// during a write takes the temporary file away (a give-back step, so a crash does too).
#include <unistd.h>

#include <cerrno>
#include <string>

#include "grab.h"
#include "platform/pc.h"
#include "whole_file.h"

namespace {

bool stop_registered = false;

int fill(int fd, void* ctx, std::string*) {
  const int err = grab_write_all(fd, *static_cast<const GrabBytes*>(ctx));
  // A signal that came while the bytes went out ends rz31grab here, before the rename.
  pc_pump();
  return err;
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
  return whole_file_check(path, no_clobber, why);
}

int grab_write_file(const char* path, const GrabBytes& bytes, bool no_clobber, std::string* why) {
  if (!stop_registered) {
    pc_at_give_back(whole_file_abandon);  // unlink only: a crash too
    stop_registered = true;
  }
  const int err = whole_file_write(path, no_clobber, fill, const_cast<GrabBytes*>(&bytes), why);
  // A power signal that cut a FIFO's open short ends rz31grab here, as the signal's stop.
  if (err == EINTR) pc_pump();
  return err;
}
