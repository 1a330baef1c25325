// How often each program wakes while it waits: the context switches of every thread of the
// process (voluntary and not, from /proc/PID/task/*/status) over a window, against rz31sim on
// a pty at 9600 baud.
//   - dorvas at its main menu, with COM1 open: target at most 1 a second;
//   - rz31grab --watch, paused: target at most 1 a second;
//   - rz31grab --serve with no client (after the 10 s it waits for one to come back): target at
//     most 1 a second;
//   - rz31grab --watch, capturing: wake-ups a picture, target at most 10.
// Usage: wakeups_bench [seconds] (default 10).
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_session.h"
#include "fixtures.h"
#include "rz31sim_spawn.h"

extern char** environ;

namespace {

constexpr double wire_s = (2 + 392) * 10 / 9600.0;

// The context switches of every thread of pid so far; -1 when it is gone.
long switches(int pid) {
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(task.c_str());
  if (!d) return -1;
  long total = 0;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(task + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::atol(line.substr(line.find(':') + 1).c_str());
  }
  closedir(d);
  return total;
}

// Context switches a second of pid over the window; -1 when it ended meanwhile.
double rate(int pid, int seconds) {
  const long before = switches(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const long after = switches(pid);
  return before < 0 || after < 0 ? -1 : static_cast<double>(after - before) / seconds;
}

struct Figure {
  const char* what;
  double value;  // -1: not measured
  const char* unit;
  double target;
};

void print(const Figure& f) {
  if (f.value < 0)
    std::printf("%-44s %10s %-12s (target <= %g)\n", f.what, "failed", f.unit, f.target);
  else
    std::printf("%-44s %10.1f %-12s (target <= %g)\n", f.what, f.value, f.unit, f.target);
}

double dorvas_main_menu(const std::string& root, const std::string& pty, int seconds) {
  TmuxSession t(root);
  const std::string line = TmuxSession::quote(DORVAS_BIN) + " --com1 " + TmuxSession::quote(pty) +
                           " --lpt1 " + TmuxSession::quote(root + "/print.out") + " --program-file none";
  if (!t.start(line, root) || !t.wait_for("F10-Exit")) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double r = rate(t.program_pid(), seconds);
  for (int i = 0; i < 20 && !t.wait_for(" Yes ", 500); ++i) t.keys("x", true);
  t.keys("y", true);
  t.wait_exit();
  return r;
}

// --watch: wake-ups a second paused, and wake-ups a picture while capturing.
void rz31grab_watch(const std::string& root, const std::string& pty, int seconds, double* paused,
                    double* a_picture) {
  *paused = *a_picture = -1;
  TmuxSession t(root);
  if (!t.start(TmuxSession::quote(RZ31GRAB) + " --watch -p " + TmuxSession::quote(pty), root) ||
      !t.wait_for("frames 2"))
    return;
  const int pid = t.program_pid();
  *a_picture = rate(pid, seconds) * wire_s;
  t.keys("Space");
  t.wait_for("paused");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  *paused = rate(pid, seconds);
  t.keys("q", true);
  t.wait_exit();
}

double rz31grab_serve_alone(const std::string& pty, int seconds) {
  const std::vector<std::string> args = {RZ31GRAB, "-q", "-p", pty, "--serve", "127.0.0.1:0"};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, RZ31GRAB, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(11));  // no client for 10 s
  const double r = rate(pid, seconds);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const HostTempDir temp("wakeups-bench");
  if (temp.path.empty()) return 1;
  Rz31simChild sim = rz31sim_start(RZ31SIM, nullptr, "none", "9600");
  if (sim.pty.empty()) {
    std::fprintf(stderr, "wakeups_bench: rz31sim did not start\n");
    return 1;
  }
  const double menu = dorvas_main_menu(temp.path, sim.pty, seconds);
  double paused = -1, a_picture = -1;
  rz31grab_watch(temp.path, sim.pty, seconds, &paused, &a_picture);
  const double serve = rz31grab_serve_alone(sim.pty, seconds);
  rz31sim_stop(&sim);
  const Figure figures[] = {
      {"dorvas at the main menu", menu, "a second", 1},
      {"rz31grab --watch, paused", paused, "a second", 1},
      {"rz31grab --serve, no client", serve, "a second", 1},
      {"rz31grab --watch, capturing", a_picture, "a picture", 10},
  };
  bool met = true;
  for (const Figure& f : figures) {
    print(f);
    met = met && f.value >= 0 && f.value <= f.target;
  }
  return met ? 0 : 1;
}
