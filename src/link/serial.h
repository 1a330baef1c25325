// The serial port driver: an 8250/16450 at the register level, 9600 baud 8N1.
//
// com_open checks that the BIOS lists the port, saves and programs the UART in a fixed order,
// drains it, and hooks its IRQ with com_isr, which takes one byte per interrupt into a 32 KB
// ring (no FIFO, no full check: 32768 unread bytes wrap it to empty) and keeps line errors
// sticky in line_error. Sending polls CTS (the byte goes only while CTS reads 0) and THRE;
// receiving takes from the ring, the CPU asleep through the ticks until a byte, a key or the
// time-out's tick (each tick made up on waking). Every wait is bounded by 36 ticks and ends on
// abort_flag; a failed receive puts a break of about two ticks on the line. rx_reset waits for a quiet line
// (no receive interrupt for a whole wait of two ticks, at most 36 ticks) and empties the ring;
// the driver keeps the BIOS tick of the last receive interrupt, so a quiet that has already
// lasted two ticks counts and the ring is emptied at once. Results are StatusCode values: -1 transmit error,
// -2 user abort, 14 receive error.
#pragma once

#include <cstdint>

int16_t com_open(int16_t port);  // 0, or -1 when the BIOS does not list the port
int16_t com_close();
int16_t com_send(const uint8_t* buffer, int16_t n);
int16_t com_recv(uint8_t* buffer, int16_t n);
int16_t com_put_byte(uint8_t byte);
int16_t com_get_byte(uint8_t* byte);  // 0 with the byte stored, or 14 / -2
void com_break();
int16_t rx_reset();
int16_t com_cable_ok();
void com_isr();

constexpr uint16_t rx_ring_bytes = 32768;
