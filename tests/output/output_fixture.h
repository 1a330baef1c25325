// A booted sim set up as start-up leaves it for the Copy Display command and the file
// dialogs: the screen and character set, the hooks and timer mode, the critical-error
// handler, the windows of shell_windows framed in their colours, and the base screen captured
// as the backdrop. Helpers script keys and read the screen while a dialog waits.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "calc/calc.h"
#include "link/capture.h"
#include "platform/sim/sim.h"

void output_boot();
// output_boot, then Copy Display ready to run: the pull-downs built as start-up builds them,
// the sim's calculator on COM1 answering with picture (which must outlive the test), the port
// open, a LaserJet printer that the next print resets, and the date the expected EPS was
// made with.
void copy_display_boot(const uint8_t* picture, CalcFault fault = CalcFault::none);
// The keys, one every 20 ms from 20 ms after now; gives the time of the last one.
uint64_t keys(std::initializer_list<uint16_t> words);
// Keys of the characters of a text, from `when` on at the same pace; gives the last one's time.
uint64_t type_text(uint64_t when, const char* text);
// Keys from `when` on, 20 ms apart; gives the last one's time.
uint64_t keys_from(uint64_t when, std::initializer_list<uint16_t> words);

// One screen row's characters, now.
std::string screen_row(int row);
// The screen as it is at virtual time when_ns (rows 0 to 24), taken by a timer while the
// program waits; read it after the call under test has returned.
struct ScreenShot {
  bool taken = false;
  std::string rows[25];
  uint16_t cells[25][80];
  bool cursor_visible;
  int cursor_col, cursor_row;
};
void screen_shot_at(uint64_t when_ns, ScreenShot* shot);

// The text of a file in the C: drive's directory (empty when it does not exist).
std::string read_drive_file(const char* name);
bool drive_file_exists(const char* name);
void write_drive_file(const char* name, const std::string& bytes);

// A file of the tests' fixtures folder, whole (a failure when it is missing).
std::string fixture(const char* path);
