// Host errors to DOS: error codes, and critical errors through the INT 24h handler.
#include <cerrno>

#include "platform/dos_internal.h"

namespace {

struct Errors {
  dos_crit_fn crit;
  dos_fault_fn fault;
  uint8_t device_header[18];  // the failing block device's header: attribute 0000h, a disk
};

Errors errors;
PcResetHook reset_hook{[] { errors = {}; }};

// AH of a critical error: bit 0 a write; bits 1-2 the disk area (2 directory, 3 data).
uint8_t crit_ah(DosOp op) {
  switch (op) {
    case DosOp::write: return 0x07;
    case DosOp::read: return 0x06;
    case DosOp::open_write: return 0x05;
    default: return 0x04;
  }
}

DosResult critical(char drive, DosOp op, uint16_t code) {
  const uint16_t ax = static_cast<uint16_t>(crit_ah(op) << 8 | static_cast<uint8_t>(drive - 'A'));
  if (!errors.crit) return dos_fail_code(dos_err_fail_on_int24);
  errors.crit(ax, code, errors.device_header);
  return {.carry = true};  // the handler returned to the program: failed, AX 0
}

bool writing(DosOp op) { return op == DosOp::write || op == DosOp::open_write; }

}  // namespace

DosResult dos_ok(uint16_t ax) { return {.ax = ax}; }
DosResult dos_fail_code(uint16_t code) { return {.carry = true, .ax = code}; }

DosResult dos_fail_errno(int err, char drive, DosOp op, uint16_t enoent_code) {
  switch (err) {
    case EEXIST: return dos_fail_code(dos_err_file_exists);
    case ENOENT: return dos_fail_code(enoent_code);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_fail_code(dos_err_path_not_found);
    case EMFILE:
    case ENFILE: return dos_fail_code(dos_err_too_many_open);
    case EBADF: return dos_fail_code(dos_err_invalid_handle);
    case EROFS: return critical(drive, op, dos_crit_write_protect);
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return critical(drive, op, dos_crit_not_ready);
    case EIO: return critical(drive, op, writing(op) ? dos_crit_write_fault : dos_crit_read_fault);
    default: return dos_fail_code(dos_err_access_denied);  // EACCES, EPERM, EISDIR, ...
  }
}

int dos_fault(char drive, DosOp op, uint32_t* count) {
  return errors.fault ? errors.fault(drive, op, count) : 0;
}

void dos_set_crit_handler(dos_crit_fn fn) { errors.crit = fn; }
dos_crit_fn dos_get_crit_handler() { return errors.crit; }
void dos_set_fault_hook(dos_fault_fn fn) { errors.fault = fn; }
