// The application shell: the program entry and exit, the critical-error handler and the
// settings block in the program file.
#pragma once

#include <cstdint>

// The program entry: never returns; ends the process with exit code 0 or 255.
int dorvas_main(int argc, char** argv);

// The orderly exit: directory and drive back as found at start, then cfg_save.
void shutdown();

// DOS's critical-error hook (INT 24h): records the error; the request then fails.
void critical_error_handler(uint16_t ax, uint16_t di, const uint8_t* device_header);

// The name line and the rights notice, shown at exit and in the About box.
extern const char name_and_notice[];

// The settings block at the end of DORVAS.EXE in the current directory.
int cfg_load();
int cfg_save();

// The current directory of the default drive in DOS form with its drive prefix ("C:\PATH"),
// at most 66 characters, into out; false when DOS refuses.
bool shell_get_dir(char out[67]);
