// The host's drives: drive letters on host directories, the start directory, the program file
// and the console, from the machine options.
#pragma once

#include "platform/host/options.h"

// Maps the drives (--drive, default C=/), starts in the process's working directory and shows
// the program file (--program-file, default $XDG_DATA_HOME/dorvas/DORVAS.EXE, made from the
// running executable on first use). Writes a line to stderr for a drive that cannot be used.
void host_drives_boot(const MachineOptions& opts);
