// Starting and stopping rz31sim --pty.
#include "rz31sim_spawn.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <vector>

extern char** environ;

namespace {

// Monotonic, so setting the system clock neither shortens nor stretches a deadline built on it.
uint64_t wall_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}

}  // namespace

Rz31simChild rz31sim_start(const char* rz31sim, const char* picture, const char* fault, const char* baud,
                           const char* alternate) {
  Rz31simChild r;
  int out[2];
  if (pipe(out) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  // Words appended one by one: g++ 12 at -O3 takes the growth of a vector built from a
  // braced list for a copy out of bounds.
  std::vector<const char*> argv;
  const auto add = [&argv](std::initializer_list<const char*> words) {
    for (const char* w : words) argv.push_back(w);
  };
  add({rz31sim});
  if (picture) add({"--picture", picture});
  if (alternate) add({"--alternate", alternate});
  // The null ends the argument list for posix_spawn; a null fault or baud would end it early,
  // before --pty.
  add({"--fault", fault, "--baud", baud, "--pty", nullptr});
  if (posix_spawn(&r.pid, rz31sim, &fa, nullptr, const_cast<char**>(argv.data()), environ) != 0) r.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's write end gone, a child that exits early gives end of file below instead of
  // using up the deadline.
  close(out[1]);
  const uint64_t deadline = wall_ms() + 5000;
  std::string line;
  char c = 0;
  bool done = false;
  while (r.pid > 0 && !done && wall_ms() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if (read(out[0], &c, 1) != 1 || c == '\n')
      done = true;
    else
      line += c;
  }
  close(out[0]);
  // A path cut off by the deadline is dropped, but pid stays set, so the caller still has a child
  // to stop.
  if (done && !line.empty()) r.pty = line;
  return r;
}

void rz31sim_stop(Rz31simChild* child) {
  // kill with pid -1 would signal every process the user may signal, so a failed start must return
  // here.
  if (child->pid <= 0) return;
  kill(child->pid, SIGTERM);
  waitpid(child->pid, nullptr, 0);
  // Makes a second stop do nothing, as the reaped pid may by then belong to another process.
  child->pid = -1;
}
