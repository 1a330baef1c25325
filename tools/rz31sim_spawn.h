// Starting rz31sim --pty from a test or a benchmark: the child's pid and the pty it made.
#pragma once

#include <sys/types.h>

#include <string>

struct Rz31simChild {
  pid_t pid = -1;
  std::string pty;  // empty when it did not start
};

// Runs `rz31sim [--picture FILE] [--alternate FILE] --fault FAULT --baud BAUD --pty` and
// reads the pty's path from its first line of output, waiting at most five seconds.
Rz31simChild rz31sim_start(const char* rz31sim, const char* picture, const char* fault, const char* baud,
                           const char* alternate = nullptr);
void rz31sim_stop(Rz31simChild* child);  // SIGTERM, then waits for it
