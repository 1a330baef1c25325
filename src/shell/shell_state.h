// The shell's program-wide state: the settings record, the flags several modules share and the
// critical-error record. Below output and app, so both include it; it includes nothing of theirs.
#pragma once

#include <cstdint>

// The three user settings.
struct Settings {
  int16_t port;          // 1-4: COM1-COM4
  int16_t printer_type;  // 0 Epson compatible, 1 LaserJet compatible
  char data_dir[67];     // "C:\PATH", DOS form, at most 66 characters, NUL-terminated
};

struct ShellState {
  char start_dir[67];        // the current directory at start, drive prefix included
  uint16_t start_drive;      // 'A'..'Z'
  uint16_t current_drive;    // the default drive as the program last set it
  int16_t port_open;         // com_open succeeded for settings.port
  int16_t quit;              // set by the Exit pull-down
  int16_t prn_init_pending;  // the next print resets the printer first
  // Critical-error record, written only by critical_error_handler.
  int16_t crit_flag;     // a DOS request met a critical error
  uint16_t crit_device;  // AX as DOS passed it: AL drive, AH bit 7 not a disk
  uint16_t crit_code;    // DI as DOS passed it: low byte the error code 0-15
};

extern Settings settings;
extern ShellState shell;
