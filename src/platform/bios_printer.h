// The BIOS printer service (INT 17h) for LPT1, over a printer line that a face binds.
//
// Principles of operation
// - A line is what the parallel port's status register and strobe reach: the printer's
//   selected, paper-out, error and busy signals, and a strobe that hands one byte over. The
//   host binds a file or a printer device to it, the sim a printer that records bytes.
// - Function 00h waits, as the BIOS does, while the printer is busy: it idles the CPU with
//   interrupts on (a line that can take bytes again wakes the machine) for about a second and
//   then gives up with the time-out bit, without sending the byte. Otherwise it strobes the
//   byte, charges the line's handshake time and returns the status the byte left: the I/O
//   error bit when the printer did not take it.
// - Both functions pump first, so a key typed during a print reaches its handler between bytes.
// - With no line bound (the `none` binding), LPT1 answers as a printer that is not selected
//   and reports an error, and drops what it is given.
#pragma once

#include <cstdint>

// Status bits as INT 17h gives them in AH.
constexpr uint8_t lpt_time_out = 0x01;
constexpr uint8_t lpt_io_error = 0x08;
constexpr uint8_t lpt_selected = 0x10;
constexpr uint8_t lpt_paper_out = 0x20;
constexpr uint8_t lpt_ack = 0x40;
constexpr uint8_t lpt_not_busy = 0x80;

constexpr uint64_t lpt_busy_wait_ns = 1000000000;  // how long function 00h waits for busy to end
constexpr uint64_t lpt_handshake_ns = 10000;       // a byte's strobe and acknowledge, by default

struct LptLine {
  // The printer's signals now, in INT 17h's bits: selected, paper out, I/O error, not busy.
  uint8_t (*status)(void* ctx) = nullptr;
  // Hands one byte to a printer that is not busy; false when it could not take it (I/O error).
  bool (*strobe)(void* ctx, uint8_t byte) = nullptr;
  uint64_t byte_ns = 0;  // machine time one byte's handshake costs
  void* ctx = nullptr;
};

void lpt_bind(const LptLine& line);  // LPT1's printer from now on
void lpt_unbind();                   // nothing attached (the `none` binding)

uint8_t bios_printer_write(uint16_t printer, uint8_t byte);  // INT 17h 00h: DX printer, AL byte
uint8_t bios_printer_status(uint16_t printer);               // INT 17h 02h: DX printer
