// DOS (INT 21h) and its critical-error call (INT 24h), as the PC's own operating system.
//
// Principles of operation
// - Every call returns what DOS returns: a carry flag and AX (DosResult), plus CX and DX where
//   DOS gives more. Carry set means failure and AX is then the DOS error code; after a
//   critical error AX is 0 and the caller tells it by the error flag its INT 24h handler set.
//   No result of a failed call can read as success.
// - Drives: letters map to host directories. Each drive keeps its own current directory (the
//   host names as found); its DOS form is upper case with backslashes, at most 66 characters
//   with the drive prefix. Paths take a drive prefix, \ or /, . and ..; .. never climbs above
//   the drive's root. Each name is looked up live in the host directory, the exact name first,
//   then ignoring case; new names are created in upper case, as DOS stores them.
// - Reserved device names (CON, PRN, AUX, NUL, COM1-COM4, LPT1-LPT3, CLOCK$, with or without an
//   extension, in any directory) open inert character devices: writes are discarded, reads are
//   empty, 4400h reports bit 7. They never touch a host file or line.
// - Host errors map to DOS codes; EROFS, ENXIO/ENODEV/ENOMEDIUM and EIO are critical errors
//   that go through the INT 24h handler first. ENOSPC, EDQUOT and EFBIG make short writes.
// - 5701h with exactly the value 5700h gave on the handle restores the host's exact time stamp.
// - The running program file cannot be written in place: writes go to a copy in the same
//   directory that replaces it at close, keeping its mode and the time set by 5701h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

struct DosResult {
  bool carry = false;  // set: the call failed, ax is the error code (0 after a critical error)
  uint16_t ax = 0;
  uint16_t cx = 0;  // extra out values where DOS gives them (date, time, file time)
  uint16_t dx = 0;
};

// DOS error codes the callers tell apart.
constexpr uint16_t dos_err_invalid_function = 1;
constexpr uint16_t dos_err_file_not_found = 2;
constexpr uint16_t dos_err_path_not_found = 3;
constexpr uint16_t dos_err_too_many_open = 4;
constexpr uint16_t dos_err_access_denied = 5;
constexpr uint16_t dos_err_invalid_handle = 6;
constexpr uint16_t dos_err_invalid_access = 12;
constexpr uint16_t dos_err_invalid_drive = 15;
constexpr uint16_t dos_err_file_exists = 80;
constexpr uint16_t dos_err_fail_on_int24 = 83;  // a critical error with no handler installed

// Critical-error codes (low byte of DI at INT 24h).
constexpr uint16_t dos_crit_write_protect = 0;
constexpr uint16_t dos_crit_not_ready = 2;
constexpr uint16_t dos_crit_write_fault = 10;
constexpr uint16_t dos_crit_read_fault = 11;

// Predefined handles.
constexpr uint16_t dos_stdin = 0;
constexpr uint16_t dos_stdout = 1;
constexpr uint16_t dos_stderr = 2;

// Open access modes (3Dh AL).
constexpr uint8_t dos_access_read = 0;
constexpr uint8_t dos_access_write = 1;
constexpr uint8_t dos_access_read_write = 2;

// 42h origins.
constexpr uint8_t dos_seek_set = 0;
constexpr uint8_t dos_seek_cur = 1;
constexpr uint8_t dos_seek_end = 2;

// 4400h: DX bit 7, a character device.
constexpr uint16_t dos_dev_char = 0x0080;

// ---- console, drives, vectors, clock, exit ------------------------------------------------
DosResult dos_put_char(uint8_t ch);                 // 02h; 07h rings the bell
DosResult dos_select_drive(uint8_t drive);          // 0Eh; 0 = A; AL = drives
DosResult dos_get_drive();                          // 19h; AL: 0 = A
void dos_set_vector(uint8_t n, pc_handler fn);      // 25h (cannot fail)
pc_handler dos_get_vector(uint8_t n);               // 35h: the handler, as ES:BX gives it
DosResult dos_get_date();                           // 2Ah; CX year, DH month, DL day, AL weekday
DosResult dos_get_time();                           // 2Ch; CH hour, CL minute, DH second, DL 1/100
DosResult dos_chdir(const char* path);              // 3Bh
DosResult dos_getcwd(uint8_t drive, char out[64]);  // 47h; 0 = default; no drive, no leading '\'
[[noreturn]] void dos_exit(uint8_t code);           // 4Ch
DosResult dos_write_stdout(const char* text);       // standard output text (40h on handle 1)

// ---- files --------------------------------------------------------------------------------
DosResult dos_create(const char* name, uint16_t attr);           // 3Ch: create or truncate; AX handle
DosResult dos_open(const char* name, uint8_t access);            // 3Dh; AX handle
DosResult dos_create_new(const char* name, uint16_t attr);       // 5Bh: error 80 when the name exists
DosResult dos_open_truncate(const char* name);                   // an existing file, emptied, read/write
DosResult dos_close(uint16_t handle);                            // 3Eh
DosResult dos_read(uint16_t handle, void* buf, uint16_t count);  // 3Fh; AX bytes read
DosResult dos_write(uint16_t handle, const void* buf, uint16_t count);       // 40h; AX written; 0 truncates
DosResult dos_seek(uint16_t handle, uint8_t origin, int32_t offset);         // 42h; DX:AX position
DosResult dos_ioctl_info(uint16_t handle);                                   // 4400h; DX device information
DosResult dos_get_file_time(uint16_t handle);                                // 5700h; CX time, DX date
DosResult dos_set_file_time(uint16_t handle, uint16_t time, uint16_t date);  // 5701h

// ---- INT 24h ------------------------------------------------------------------------------
// The critical-error handler: AX (AL drive, 0 = A; AH bit 7 set: not a disk; AH bit 0 set: a
// write), DI (low byte: the error code 0-15) and the failing device's header. When it returns,
// the failing request ends with carry set and AX 0.
using dos_crit_fn = void (*)(uint16_t ax, uint16_t di, const uint8_t* device_header);
void dos_set_crit_handler(dos_crit_fn fn);
dos_crit_fn dos_get_crit_handler();

// ---- the faces: what binds DOS to host directories, a console and a clock -----------------
// Maps a drive letter to a host directory (its root); the drive's current directory is its
// root. 0 on success, -1 when the letter or the directory is unusable.
int dos_map_drive(char letter, const char* host_dir);
const char* dos_drive_root(char letter);  // the host directory, or null
// Makes host_dir the default drive's current directory: on the mapped drive that holds it,
// or, when it lies on none or its DOS form would exceed 66 characters, on a letter of its own
// (the first free one from D). Returns the drive letter, 0 on failure.
char dos_start_in(const char* host_dir);
// The program file shown as DORVAS.EXE in the start directory unless a real one is there;
// null shows none. make_from, when not null, is copied to host_file on first use.
void dos_set_program_file(const char* host_file, const char* make_from);
// The running executable: opening it for writing goes through a copy (as ETXTBSY requires).
void dos_set_running_program(const char* host_file);
// Removes the temporary copies a killed run left beside host_file (".<name>.XXXXXX" that no
// running program holds): the program file's, the running executable's.
void dos_sweep_copies(const char* host_file);

using dos_sink_fn = void (*)(const char* text, size_t len);
void dos_set_console_sink(dos_sink_fn fn);  // 02h characters and standard output text
using dos_bell_fn = void (*)();
void dos_set_bell(dos_bell_fn fn);  // the terminal binding rings it

struct DosDateTime {
  uint16_t year = 0;
  uint8_t month = 0, day = 0, weekday = 0;  // weekday 0 = Sunday
  uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
using dos_clock_fn = DosDateTime (*)();
DosDateTime dos_calendar(const struct tm& t, uint8_t hundredths);  // a broken-down time, DOS's way
void dos_set_clock(dos_clock_fn fn);                               // default: the host's local time

// Fault injection (the sim's drives): called before each host operation on a drive; returns
// an errno value to fail it with, or 0. For a write, *count may be lowered (a disk that fills).
enum class DosOp : uint8_t { open_read, open_write, read, write, dir };
using dos_fault_fn = int (*)(char drive, DosOp op, uint32_t* count);
void dos_set_fault_hook(dos_fault_fn fn);
