// The host's COM1-COM4: the --comN bindings.
//
// Principles of operation
// - At boot each port gets its binding: a serial device (a USB adapter, a pty, /dev/ttySn) is
//   listed in the BIOS table when it exists and may be read and written, but is opened and
//   locked (flock LOCK_EX|LOCK_NB) only at the program's first access to its UART, so no other
//   line's DTR is raised. "calc" and "calc:PICTURE" put the built-in calculator on the line;
//   "none" leaves the port absent. A device given on the command line that cannot be used
//   (missing, permission denied, locked by another program) gets one line on standard error.
// - The device runs raw; speed and format follow the divisor and LCR, break follows LCR bit 6,
//   DTR/RTS follow MCR (TIOCMSET) and CTS/DSR/RI/DCD are read with TIOCMGET. A line without
//   modem signals (a pty) reads as a connected cable: DSR on, CTS off.
// - Line errors come from the kernel: INPCK and PARMRK on, IGNBRK, BRKINT and IGNPAR off, so a
//   break arrives as FFh 00h 00h, a byte with a parity or framing error as FFh 00h byte and a
//   real FFh as FFh FFh; TIOCGICOUNT's overrun count becomes OE. The UART gets one byte at a
//   time and the next only after RBR was read, so the host never causes an overrun.
// - An adapter that disappears reads DSR off and is opened again at the next MCR write (the
//   next com_open). The termios the line had when it was opened is three copies away from
//   harm: saved at open, changed in one function, restored on every way out (pc_at_stop).
#pragma once

#include <termios.h>

#include <cstdint>

struct MachineOptions;

// Binds COM1-COM4 from the options (after host_boot). Returns the number of lines given on
// the command line that cannot be used (each reported on standard error).
int host_serial_boot(const MachineOptions& opts);
// Binds one port to what --comN names: a device, calc, calc:PICTURE or none. given: the user
// named it (warn when it cannot be used).
int host_serial_bind(int com, const char* binding, bool given);
void host_serial_restore();  // every open line back as it was found, closed, unlocked

// The termios of a raw line at the divisor and LCR the program programmed.
void serial_termios_make(termios* t, uint16_t divisor, uint8_t lcr);
speed_t serial_speed_for(uint16_t divisor);  // the nearest standard speed to 115200/divisor

// Undoes the kernel's PARMRK marking, one input byte at a time.
struct ParmrkDecoder {
  uint8_t state;  // 0 plain, 1 after FFh, 2 after FFh 00h
};
// 1 when a byte for the UART is ready in *byte with its LSR error bits (FE, BI), else 0.
int parmrk_feed(ParmrkDecoder* d, uint8_t in, uint8_t* byte, uint8_t* error_bits);
