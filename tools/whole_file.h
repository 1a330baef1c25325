// Files written whole or not at all, for our command-line tools (rz31grab -o, prnview).
//
// Principles of operation
// - A regular file, or a name where nothing is yet, is written under a temporary name beside
//   it (".NAME.XXXXXX") and renamed into place: the name holds the old file or the whole new
//   one. The new file keeps the old one's mode and, where the system lets us, its owner and
//   group; a new name gets what the umask leaves of 0666.
// - A symbolic link is followed: the file it names is replaced, the link stays.
// - Anything else that is there (a device, a FIFO, a terminal) is written directly, as a shell's
//   redirection would, and never replaced. A directory is refused.
// - No temporary file outlives the process: whole_file_abandon removes the one being written
//   and is async-signal-safe. A program on the PC registers it as a give-back step (pc.h); any
//   other program calls whole_file_on_signals once.
#pragma once

#include <string>

// Puts the new contents into fd (which the writer closes): 0, or an errno, with the reason in
// *why when strerror would not say it.
using WholeFileFill = int (*)(int fd, void* ctx, std::string* why);

// Whether path can be written (it is no directory; a new file's directory takes files;
// no_clobber: nothing is there yet). 0, or the errno with "path: reason" in *why.
int whole_file_check(const char* path, bool no_clobber, std::string* why);

// Writes path whole through fill, as above; no_clobber refuses anything already there, even
// when it came in the meantime. 0, or the errno with "path: reason" in *why.
int whole_file_write(const char* path, bool no_clobber, WholeFileFill fill, void* ctx, std::string* why);

void whole_file_abandon();  // the temporary file away, if one is being written
// A terminating signal (SIGTERM, SIGINT, SIGHUP and the like) removes the temporary file, then
// ends the process as the signal would have.
void whole_file_on_signals();
