// What the DOS files share among themselves: path resolution, the error path and the console.
// Not for use outside src/platform/dos*.cpp and the faces' drive bindings.
#pragma once

#include <climits>

#include "platform/dos.h"

struct DosPath {
  char drive;           // 'A'..'Z'
  bool device;          // a reserved device name: no host file behind it
  uint8_t device_bits;  // 4400h DX for the device
  bool exists;          // the last name was found (or is the program file)
  bool is_dir;
  bool program_file;    // the program file shown in the start directory
  char host[PATH_MAX];  // the host path (the last name in upper case when it does not exist)
};

// Resolves a DOS path. Returns 0, or a DOS error code (3: a directory on the way is missing,
// or the drive is not mapped), or -errno for a host error met on the way. With devices, a last
// name that is a reserved device name is that device (opens); without, it is looked up like
// any other name, so a host directory called aux or con can still be entered.
int dos_resolve(const char* path, DosPath* out, bool devices);
// The drive a path names: its prefix, else the default drive ('A'..'Z', any case folded).
char dos_path_drive(const char* path);

// The failure of a request after the host said err: a DOS error code, or a critical error
// through the INT 24h handler. enoent_code tells 2 (file) from 3 (path) for ENOENT.
DosResult dos_fail_errno(int err, char drive, DosOp op, uint16_t enoent_code);
DosResult dos_fail_code(uint16_t code);
DosResult dos_ok(uint16_t ax);
// The face's fault hook for a request on a drive: errno to fail with, or 0.
int dos_fault(char drive, DosOp op, uint32_t* count);

void dos_console_out(const char* text, size_t len);
DosDateTime dos_now();

// Packed DOS file time and date from a host time stamp, and back (local time).
void dos_pack_time(const struct timespec& ts, uint16_t* time, uint16_t* date);
struct timespec dos_unpack_time(uint16_t time, uint16_t date);

// The program file: ensures it exists (made from the executable on first use).
int dos_program_file_make(const char* host_file);
// A new temporary copy beside file ("<dir>/.<name>.XXXXXX", its path in out), open for
// reading and writing and locked until closed: the descriptor, or -1 with errno.
int dos_copy_open(const char* file, char out[PATH_MAX]);
bool dos_is_running_program(int fd);
