// rz31grab --serve as a child process for the tests and the benchmark: started with its
// arguments, its address read from the line it writes on standard error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host_files.h"

extern char** environ;

struct GrabServer {
  pid_t pid = -1;
  int port = 0;      // 0 when it did not say where it serves
  std::string said;  // what it wrote on standard error before that
};

inline int64_t grab_serve_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Runs `rz31grab ARGS...` (ARGS with --serve), its standard error to err_file, and waits up
// to five seconds for "rz31grab: serving http://127.0.0.1:PORT/" there.
inline GrabServer grab_serve_start(const std::vector<std::string>& args, const std::string& err_file) {
  GrabServer g;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(RZ31GRAB));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (posix_spawn(&g.pid, RZ31GRAB, &fa, nullptr, argv.data(), environ) != 0) g.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  const std::string mark = "serving http://127.0.0.1:";
  for (const int64_t until = grab_serve_now_ms() + 5000; g.pid > 0 && grab_serve_now_ms() < until;
       usleep(20000)) {
    g.said = get_file(err_file);
    const size_t at = g.said.find(mark);
    if (at != std::string::npos && g.said.find('\n', at) != std::string::npos) {
      g.port = std::atoi(g.said.c_str() + at + mark.size());
      break;
    }
    if (waitpid(g.pid, nullptr, WNOHANG) == g.pid) {
      g.pid = -1;  // it ended: g.said tells why
      g.said = get_file(err_file);
    }
  }
  return g;
}

// SIGTERM and wait: the exit status, or -1.
inline int grab_serve_stop(GrabServer* g) {
  if (g->pid <= 0) return -1;
  kill(g->pid, SIGTERM);
  int status = 0;
  waitpid(g->pid, &status, 0);
  g->pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
