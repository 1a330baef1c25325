// The 8250/16450 UART of COM1-COM4, without FIFO.
//
// Principles of operation
// - Registers as the chip has them at base+0..+7: RBR/THR (DLL while LCR bit 7, DLAB), IER
//   (DLM while DLAB), IIR, LCR (bit 6 break), MCR (DTR 01h, RTS 02h, OUT2 08h), LSR (DR 01h,
//   OE 02h, PE 04h, FE 08h, BI 10h, THRE 20h, TEMT 40h), MSR (deltas in bits 0-3, CTS 10h,
//   DSR 20h, RI 40h, DCD 80h), scratch.
// - One function derives IIR and the interrupt line from the register state after every
//   change; the line reaches the PIC only while OUT2 is on. COM1/COM3 share IRQ 4, COM2/COM4
//   IRQ 3: the PIC sees the OR of the two.
// - Receive: the line side hands over one byte with its error bits; a byte that comes while DR
//   is still set overwrites RBR and sets OE. Reading LSR clears OE/PE/FE/BI.
// - Transmit: a write to THR clears THRE and TEMT; one character time later (start, data,
//   parity and stop bits at the programmed divisor of 115200) the byte is on the line side and
//   THRE returns.
// - The line side is a binding (host termios line, built-in calculator, sim peer). It is told
//   of the first register access (a host line opens its device then, never at boot), of every
//   divisor/LCR change (speed, format, break), of MCR writes, of each byte sent and of each
//   read of RBR (so it can hand over the next byte without ever causing an overrun).
#pragma once

#include <cstdint>

constexpr int uart_ports = 4;
constexpr uint32_t uart_clock_hz = 115200;  // divisor 1

constexpr uint8_t uart_lcr_break = 0x40;  // the line held at space

constexpr uint8_t uart_lsr_dr = 0x01;
constexpr uint8_t uart_lsr_oe = 0x02;
constexpr uint8_t uart_lsr_pe = 0x04;
constexpr uint8_t uart_lsr_fe = 0x08;
constexpr uint8_t uart_lsr_bi = 0x10;
constexpr uint8_t uart_lsr_thre = 0x20;
constexpr uint8_t uart_lsr_temt = 0x40;

constexpr uint8_t uart_msr_cts = 0x10;
constexpr uint8_t uart_msr_dsr = 0x20;
constexpr uint8_t uart_msr_ri = 0x40;
constexpr uint8_t uart_msr_dcd = 0x80;

// What a binding implements. Every function may be null.
struct UartLine {
  void (*first_access)(void* ctx) = nullptr;                           // open the device now
  void (*format)(void* ctx, uint16_t divisor, uint8_t lcr) = nullptr;  // speed, format, break bit
  void (*modem_out)(void* ctx, uint8_t mcr) = nullptr;                 // on every MCR write
  uint8_t (*modem_in)(void* ctx) = nullptr;                            // CTS/DSR/RI/DCD bits
  void (*transmit)(void* ctx, uint8_t byte) = nullptr;                 // a character has gone out
  void (*rbr_read)(void* ctx) = nullptr;                               // RBR was read
};

uint16_t uart_base(int com);  // com 1-4: 3F8h, 2F8h, 3E8h, 2E8h

// Puts a UART at COM com's ports with a binding on its line side and lists the port in the
// BIOS table at 0040:0000-0006 (the ports present, in COM order, from the first slot).
void uart_attach(int com, const UartLine* line, void* ctx);
void uart_detach(int com);
// Whether the BIOS table lists an attached port (listed from uart_attach on): a binding whose
// device cannot be used now leaves the UART in place but out of the table.
void uart_set_listed(int com, bool listed);

// The line side.
void uart_receive(int com, uint8_t byte, uint8_t error_bits);  // error_bits: OE/PE/FE/BI
bool uart_rbr_full(int com);                                   // DR set: a byte waits for the program
void uart_modem_changed(int com);  // the binding's modem lines changed: recompute MSR deltas

// What the program has programmed, for bindings and tests.
uint16_t uart_divisor(int com);
uint8_t uart_lcr(int com);
uint8_t uart_mcr(int com);
uint8_t uart_ier(int com);
uint64_t uart_char_ns(int com);  // one character time at the programmed divisor and format
