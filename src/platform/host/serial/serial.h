// The host's COM1-COM4: the --comN bindings.
//
// Principles of operation
// - A binding is DEVICE, rfc2217://HOST:PORT, tcp://HOST:PORT (a line served over the
//   network: net_line.h), calc, calc:PICTURE or none, followed by cable jumpers if wanted:
//   ",dsr=on", ",cts=off", ",dcd=line", ",ri=..." fix what the UART reads on a modem status
//   line, as a jumper on the cable would; "line" (the default) reads the device.
// - At boot each port gets its binding. A serial device (a USB adapter, a pty, /dev/ttySn) is
//   looked at without being opened: a path longer than the system allows, a device that is no
//   serial line (/dev/null, /dev/tty, a virtual console, the program's own terminal) or one
//   another program holds leaves the port absent. A usable device is listed in the BIOS table
//   but opened and locked (flock LOCK_EX|LOCK_NB) only at the program's first access to its
//   UART, so no other line's DTR is raised. "calc" and "calc:PICTURE" put the built-in
//   calculator on the line; "none" leaves the port absent. A binding the user gave that
//   cannot be used gets one line (standard error, or a host notice once the screen is taken).
// - While a device is not open, the BIOS table follows it twice a second: the port reads
//   absent while another program holds the device or the path is gone, and present again when
//   it can be used, so the program's "unavailable" box says what the port is, never the cable.
// - The device runs raw; speed and format follow the divisor and LCR (read back after each
//   change: what the device did not take becomes a host notice), break follows LCR bit 6,
//   DTR/RTS follow MCR (TIOCMSET) and CTS/DSR/RI/DCD are read with TIOCMGET. A line without
//   modem signals (a pty) reads as a connected cable: DSR on, CTS off.
// - Line errors come from the kernel: INPCK and PARMRK on, IGNBRK, BRKINT and IGNPAR off, so a
//   break arrives as FFh 00h 00h, a byte with a parity or framing error as FFh 00h byte and a
//   real FFh as FFh FFh; TIOCGICOUNT's overrun count becomes OE.
// - Received bytes reach the UART one at a time, the next only after RBR was read (the host
//   never causes an overrun), and each no earlier than its own slot on the wire: one character
//   time at the programmed speed after the last, back-dated within what one read delivered, so
//   a flooding device costs what a wire costs and a burst is never later than its last byte.
// - An adapter that disappears reads DSR off and is opened again at the next cable check (an
//   MSR read) or MCR write once its path is back: a /dev/serial/by-id link or any symlink
//   may point to the new device. The termios the line had when it was opened is saved at
//   open, changed in one function, restored on every way out (a stop step, and a give-back
//   step for a crash: pc.h).
#pragma once

#include <limits.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

struct MachineOptions;

// ---- bindings -----------------------------------------------------------------------------
enum class Jumper : uint8_t { line, on, off };
struct SerialJumpers {
  Jumper dsr = Jumper::line;
  Jumper cts = Jumper::line;
  Jumper dcd = Jumper::line;
  Jumper ri = Jumper::line;
};
struct SerialBinding {
  char target[PATH_MAX] = {};  // DEVICE, a network address, "calc", "calc:PICTURE" or "none"
  SerialJumpers jumpers;
};
// Splits a --comN value into its target and jumpers. 0, or -1 with the reason in *why.
int serial_binding_parse(const char* value, SerialBinding* out, std::string* why);
// The modem status lines (MSR bits 4-7) as the jumpers make them of what the line reads.
uint8_t serial_jumpers_apply(const SerialJumpers& j, uint8_t msr_lines);

// The device a port is bound to when no --comN names one: /dev/ttyS0 .. /dev/ttyS3 (com 1-4).
const char* serial_default_device(int com);

// Whether a --comN value is right in its own text: 0, or -1 with why not in *why (a malformed
// jumper or address, a calc: picture missing or no picture). What may be there later (a
// device, a server) is not looked at.
int serial_binding_check(const char* value, std::string* why);
// Checks every --comN value given; prints "dorvas: --comN VALUE: why" for each bad one (a
// reporter: it prints what serial_binding_check says).
// 0 when all are good, else 2 (a bad machine option).
int host_serial_check(const MachineOptions& opts);
// Binds COM1-COM4 from the options (after host_boot). Returns the number of lines given on
// the command line that cannot be used (each reported).
int host_serial_boot(const MachineOptions& opts);
// Binds one port to a --comN value. given: the user named it (warn when it cannot be used).
int host_serial_bind(int com, const char* value, bool given);
void host_serial_restore();  // every open line back as it was found, closed, unlocked
// A reply of that many bytes is awaited on a device line (rz31grab's exchange, the request
// about to go): the line is read once the wire's time for it is over, and what is missing once
// its time is over too, not every few character times while it comes; once all of it came, a
// read finds nothing new, or at an await of 0 bytes, the line reads as before. Other bindings
// ignore it.
void host_serial_await(int com, int bytes);
// While a network line is being set up (name lookup, connect, the server's first answers):
// a caller that can wait idles the PC until it is over (each step has its time-out).
bool host_serial_settling(int com);
// Why a network line is down, in words ("connection refused by the server"); "" when it is
// up, null for a device line.
const char* host_serial_trouble(int com);

// ---- devices ------------------------------------------------------------------------------
// Whether path can serve as a COM port now: 0, or -1 with why not in *why (the system's
// reason, "not a serial device" or "locked by another program"). Never opens the device.
int serial_device_check(const char* path, std::string* why);
// The same but for the lock: what the path itself tells (its length, access, kind of device),
// without a read of the kernel's lock table, for a caller that sees the lock when it opens.
int serial_device_check_path(const char* path, std::string* why);
// serial_device_check_path for a target that may be a network address: a malformed one is
// refused here, a good one never (whether its server answers is found when the line is used).
int serial_target_check(const char* target, std::string* why);
// Whether a process holds an flock on the device, as the kernel's lock table lists it; the
// locks of process except do not count (0: every process's do).
bool serial_device_locked(const char* path, pid_t except = 0);

// ---- termios ------------------------------------------------------------------------------
// The termios of a raw line at the divisor and LCR the program programmed.
void serial_termios_make(termios* t, uint16_t divisor, uint8_t lcr);
speed_t serial_speed_for(uint16_t divisor);  // the nearest standard speed to 115200/divisor
// Whether the device took what was asked: 0 when it did; otherwise -1 with what differs in
// *why ("asked for 9600 7E1, the device took 9600 8N1").
int serial_termios_took(const termios& asked, const termios& got, std::string* why);

// Undoes the kernel's PARMRK marking, one input byte at a time.
struct ParmrkDecoder {
  uint8_t state = 0;  // 0 plain, 1 after FFh, 2 after FFh 00h
};
// 1 when a byte for the UART is ready in *byte with its LSR error bits (FE, BI), else 0.
int parmrk_feed(ParmrkDecoder* d, uint8_t in, uint8_t* byte, uint8_t* error_bits);
