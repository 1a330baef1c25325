// A line whose far end lives in this process: the built-in calculator (`--comN calc`, on the
// host) and the sim's peers (a calculator or a scripted byte source, in tests).
//
// The far end talks at 9600 baud 8N1: one byte every 10 bit times (1.0417 ms) plus the pause
// the far end asks for before it, delivered to the UART on the machine's timer queue whether
// or not the program has read the last one (so an unread byte is overrun, as on a cable),
// unless the line holds each byte until RBR was read (peer_line_hold: the host's built-in
// calculator, whose machine time is the wall clock, so that a process stopped by the host for
// a character time never overruns, as the host's serial lines never do). When
// the PC's UART is not programmed for 9600 8N1 the far end's bytes arrive with a framing error
// and the PC's bytes reach the far end as noise, which it ignores. The line records what the
// PC sent and each break it put on the line. Modem lines read as set by peer_line_modem;
// a connected cable by default (DSR on, CTS off).
#pragma once

#include <cstdint>

#include "calc/calc.h"

struct PeerEnd {
  bool (*next)(void* ctx, uint8_t* byte, uint64_t* gap_ns, uint8_t* error_bits);
  void (*heard)(void* ctx, uint8_t byte);  // a byte from the PC
  void (*brk)(void* ctx);                  // the PC began a break
};

struct PeerBreak {
  uint64_t start_ns;
  uint64_t end_ns;  // 0 while it lasts
};

constexpr uint64_t peer_char_ns = 10ull * 1000000000ull / 9600;

void peer_line_attach(int com, const PeerEnd* end, void* ctx);
void peer_line_kick(int com);  // the far end has something new to send
void peer_line_hold(int com);  // from now on a byte waits until RBR was read (until the next attach)
void peer_line_modem(int com, uint8_t msr_bits);
int peer_line_sent(int com, uint8_t* out, int max);
int peer_line_breaks(int com, PeerBreak* out, int max);

// The calculator on the far end; picture null: the demo picture.
void peer_line_calc(int com, const uint8_t* picture, CalcFault fault);
Calc* peer_line_calc_state(int com);
