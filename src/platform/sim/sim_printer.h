// The sim's printer on LPT1: records every byte it takes and plays a status script.
//
// sim_boot attaches it, empty and ready, with the default handshake time per byte. A script
// step starts once the printer has taken at_byte bytes (so byte number at_byte, counted from 0,
// is the first one it meets) and lasts duration_ns of virtual time from the moment the BIOS
// first sees it, or for good when the duration is 0. Steps play in the order given; while one
// lasts the printer takes no bytes:
// - busy: the BIOS waits; a step of more than about a second makes INT 17h time out.
// - time_out: off line: busy and not selected, so every byte times out.
// - paper_out, io_error: each byte comes back at once with that status bit.
// - not_selected: selected drops; bytes are refused with no error bit.
#pragma once

#include <cstddef>
#include <cstdint>

enum class SimPrinterFault : uint8_t { busy, time_out, paper_out, io_error, not_selected };

void sim_printer_fault(uint32_t at_byte, SimPrinterFault fault, uint64_t duration_ns = 0);
void sim_printer_byte_ns(uint64_t ns);  // handshake time of one byte
void sim_printer_detach();              // LPT1 with nothing attached

const uint8_t* sim_printer_bytes();  // everything taken since boot or the last clear
size_t sim_printer_count();
void sim_printer_clear();
