// The host's drives: drive letters on host directories, the start directory, the program file
// and the console, from the machine options.
#pragma once

#include "platform/host/machine/options.h"

// Refuses, before anything is touched, what host_drives_boot could not use: a drive whose
// directory is missing or unreadable, a program file the user named that cannot be read and
// written (or made). 0, or 2 with one line on standard error.
int host_drives_check(const MachineOptions& opts);

// The per-user program file, $XDG_DATA_HOME/dorvas/DORVAS.EXE (else ~/.local/share/dorvas/),
// into out (PATH_MAX bytes); false when neither variable gives an absolute directory.
bool host_default_program_file(char* out);

// Whether the options name drive C; unless they do, C is the host's root beside them.
bool host_drive_c_named(const MachineOptions& opts);

// Maps the drives (--drive, each adding or replacing one letter; C=/ unless C is named),
// starts in the process's working directory and shows the program file (--program-file,
// default $XDG_DATA_HOME/dorvas/DORVAS.EXE, made from the running executable on first use). Writes a line to
// stderr for a drive that cannot be used.
void host_drives_boot(const MachineOptions& opts);
