// The sim's serial peers: on any COM port a calculator (peer_line_calc) or a scripted byte
// peer that sends given bytes, with given line errors, at given virtual times. Both sit on a
// peer_line, which also records what the PC sent and its breaks, and sets the modem lines.
#pragma once

#include <cstdint>

#include "platform/peer_line.h"

void sim_serial_script(int com);  // a byte peer with nothing to say yet
// Bytes sent back to back from when_ns on (each taking one character time at 9600 8N1).
void sim_serial_bytes(int com, uint64_t when_ns, const uint8_t* bytes, int n, uint8_t error_bits = 0);
int sim_serial_unsent(int com);  // scripted bytes not yet on the line
