// The machine configuration file: the machine's bindings remembered between runs.
//
// Principles of operation
// - The file is $XDG_CONFIG_HOME/dorvas/machine.conf (else ~/.config/dorvas/machine.conf):
//   one "option = value" a line, the option named as on the command line without its dashes
//   (com1 ... com4, lpt1, drive, display, program-file); blank lines and comments (a '#' at
//   the start of a line or after a blank) are skipped; a later line for the same binding wins.
// - Values are taken as they stand (a device with its cable jumpers, a printer queue): each
//   binding judges its own value at boot, as it does one from the command line.
// - A missing file is no file. Anything else that cannot be read as such a file (a directory,
//   a FIFO, no permission, over 64 KiB, a NUL or other control byte, a line over 4 KiB, a bad
//   line) is refused with one line naming the file and line, and the program does not start.
// - The command line wins: the file gives only what the command line leaves unset (a drive
//   letter at a time).
// - Values point into one buffer of this module that holds the last file read.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/host/machine/options.h"

constexpr size_t machine_conf_max_bytes = 64 * 1024;
constexpr size_t machine_conf_max_line = 4096;

// The file's path; false when neither XDG_CONFIG_HOME nor HOME is an absolute directory.
bool machine_conf_path(char* out, size_t size);

// Reads the file at path into *file (each binding it sets, with its line). 0: read, or no
// such file; 2: refused, with "prog: path[:line]: why" on standard error.
int machine_conf_read(const char* path, MachineOptions* file, const char* prog);

// The user's file into *file, for any of our executables (rz31grab's default port is its com1).
int machine_conf_load(MachineOptions* file, const char* prog);

// What the command line (in *opts) leaves unset, from the user's file. 0, or 2 (refused).
int machine_conf_fold(MachineOptions* opts);

// --show-machine: every binding in force, in the file's own syntax, and where it came from.
void machine_show(const MachineOptions& opts, std::FILE* out);

// A binding named as the user gave it, for a message: "--drive F=/x" from the command line,
// "FILE:LINE: drive = F=/x" from the file, "drive = F=/x" as the default.
void machine_binding_text(const MachineOrigin& origin, const char* option, const char* value, char* out,
                          size_t size);
