// The sim's drives, console and clock.
//
// sim_boot makes a fresh temporary directory for the run and maps C: on it, the default drive,
// at its root; the console and the bell are recorded, and the date and time start at a fixed
// moment (settable) and move with virtual time. Faults are set per drive and act on the
// drive's requests from then on, as the host's errors would: not ready (every request),
// write-protected (opening for writing and writing), disk full after N more bytes (a short
// write, then none), I/O error (reading and writing).
#pragma once

#include <cstddef>
#include <cstdint>

enum class SimDriveFault : uint8_t { none, not_ready, write_protected, disk_full, io_error };

const char* sim_drive_dir(char letter);  // the host directory of a mapped drive, or null
const char* sim_drive_add(char letter);  // maps a new empty directory as that drive
void sim_drive_fault(char letter, SimDriveFault fault, uint32_t bytes = 0);

// The local date and time at virtual time 0.
void sim_set_date_time(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute,
                       uint8_t second);

const char* sim_console();  // console text since boot
int sim_bells();            // bells rung since boot
