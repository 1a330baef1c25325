// The receive side of a line binding whose bytes come from the host in bursts (a serial
// device read a few hundred bytes at a time).
//
// Principles of operation
// - Each byte gets a slot on the wire: one character time at the UART's programmed speed after
//   the last byte's slot, and no later than the latest moment it can have come off the wire
//   (the bytes of one read were on the wire back to back, the last just before the read).
// - A byte reaches the UART no earlier than its slot and only once RBR is empty, so a device
//   that delivers faster than the wire costs what the wire costs, the host never causes an
//   overrun, and a burst after a quiet line is never later than its last byte.
// - While the slots run ahead of the clock (a flood), the machine wakes for a few bytes at a
//   time, as for a steady line. The binding hands the next byte after the ISR has read RBR
//   (arming hand_timer for now), so each byte's interrupt is a new edge.
#pragma once

#include <cstdint>

constexpr int line_rx_slots = 4096;
constexpr int line_rx_read_bytes = 256;  // the most one read takes

struct LineRxItem {
  uint8_t byte = 0;
  uint8_t errors = 0;      // LSR bits
  uint64_t latest_ns = 0;  // the latest moment the byte can have come off the wire
};

struct LineRx {
  int com = 0;
  LineRxItem items[line_rx_slots];
  int head = 0, count = 0;
  uint64_t last_slot_ns = 0;  // the wire slot of the last byte handed to the UART
  bool handed_any = false;
  int hand_timer = -1;                      // kept across attaches
  void (*room_again)(void* ctx) = nullptr;  // a read's worth of room is free again
  void* ctx = nullptr;
};

void line_rx_attach(LineRx* rx, int com, void (*room_again)(void*), void* ctx);
void line_rx_clear(LineRx* rx);
int line_rx_room(const LineRx* rx);
// What one look at the host delivered at now_ns: n bytes with their LSR bits.
void line_rx_arrived(LineRx* rx, const uint8_t* bytes, const uint8_t* errors, int n, uint64_t now_ns);
void line_rx_overrun(LineRx* rx);  // the host lost bytes: OE on the last one queued
void line_rx_hand(LineRx* rx);     // RBR was read, or a slot came, or the speed changed
