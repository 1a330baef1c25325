// The application shell: the program entry and exit, the critical-error handler, the settings
// block in the program file, start-up and its stop steps, the main menu loop with the Utilities
// and Exit pull-downs, System Setup and the About box.
#pragma once

#include <cstdint>

// The program entry: never returns; ends the process with exit code 0 or 255.
int dorvas_main(int argc, char** argv);
// Whether the entry takes this argument as a switch (c1..c4, ep, lj); it ignores the rest.
bool dorvas_takes(const char* argument);

// The orderly exit: the stop steps, directory and drive back as found at start, then cfg_save.
void shutdown();

// DOS's critical-error hook (INT 24h): records the error; the request then fails.
void critical_error_handler(uint16_t ax, uint16_t di, const uint8_t* device_header);

// The name line and the rights notice, shown at exit and in the About box.
extern const char name_and_notice[];
void write_name_and_notice();  // to standard output, with "%s\n"

// The settings block at the end of DORVAS.EXE in the current directory.
int cfg_load();
int cfg_save();
// The data directory the block keeps, exactly as stored (67 bytes); false without a block.
bool cfg_kept_path(char out[67]);

// The current directory of the default drive in DOS form with its drive prefix ("C:\PATH"),
// at most 66 characters, into out; false when DOS refuses.
bool shell_get_dir(char out[67]);

// ---- start-up and its undo ------------------------------------------------------------------
// Screen and hooks: the adapter check (refusal: its text and exit code 255, the screen as it
// was), mode and character set, the cursor hidden, break, tick and keyboard hooks, timer mode.
void startup_screen();
// Serial port, the three pull-downs, the six windows, the base screen and its backdrop;
// -1 when memory ran out (the failure path follows).
int16_t startup_devices();
int16_t pulldowns_create();  // Exit, Utilities, CopyDisplay; -1 when one cannot be made
// shutdown, the out-of-memory text and the name and notice, exit code 255.
[[noreturn]] void startup_fail();
void stop_steps();  // port, tick and keyboard hooks, timer mode, break hooks, video mode

// ---- the main menu --------------------------------------------------------------------------
// Keys typed at the bar watch for the hidden sequence; its completion arms the credit line,
// which the next non-command key (or the About box) takes back.
struct HiddenSequence {
  uint16_t sequence_pos;  // letters matched so far
  int16_t credit_flag;    // the sequence was just completed
};
extern HiddenSequence hidden;

void main_loop();  // until the quit flag is set
// 0 when done, or the arrow key (4D00h, 4B00h) that left the pull-down.
uint16_t utilities_menu();
uint16_t exit_menu();

// ---- System Setup and the About box ---------------------------------------------------------
void system_setup();
int16_t path_entry_box(char path[67]);  // 0 with the new path in path, -1 when cancelled
void path_missing_box();
void about_box();
