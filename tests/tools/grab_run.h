// A program run as a child for the tools' tests: its arguments, its working directory, standard
// input from /dev/null, and both outputs read to the end within a deadline, so a program that
// hangs fails its test instead of stopping it. grab_run runs rz31grab (RZ31GRAB).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

struct ChildRun {
  int status = -1;  // the exit status; 128 + N after signal N; -1 at the deadline
  std::string out, err;
};

struct Child {
  pid_t pid = -1;
  int out = -1, err = -1;
};

inline Child child_spawn(const std::vector<std::string>& args, const std::string& cwd) {
  int out[2], err[2];
  Child c;
  if (pipe(out) != 0 || pipe(err) != 0) return c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  c.out = out[0];
  c.err = err[0];
  return c;
}

// Reads both outputs until the child ends, at most timeout_ms (then it is killed).
inline ChildRun child_finish(Child c, int timeout_ms = 15000) {
  ChildRun r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int open_fds = 2;
  while (open_fds > 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
    if (poll(p, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!p[i].revents) continue;
      char buf[4096];
      const ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i ? r.err : r.out).append(buf, static_cast<size_t>(n));
      } else {
        p[i].fd == c.out ? c.out = -1 : c.err = -1;
        close(p[i].fd);
        --open_fds;
      }
    }
  }
  if (open_fds > 0) kill(c.pid, SIGKILL);
  int st = 0;
  waitpid(c.pid, &st, 0);
  if (open_fds == 0) r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  if (c.out >= 0) close(c.out);
  if (c.err >= 0) close(c.err);
  return r;
}

// Calls done every 10 ms until it is true; false at the deadline.
template <typename F>
bool poll_until(int timeout_ms, F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline ChildRun grab_run(const std::vector<std::string>& options, const std::string& cwd) {
  std::vector<std::string> args = {RZ31GRAB};
  args.insert(args.end(), options.begin(), options.end());
  return child_finish(child_spawn(args, cwd));
}
