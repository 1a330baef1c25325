// rz31grab against rz31sim on a pty at 9600 baud, timed against the wire.
//
// One exchange on the wire is 2 request bytes and a 392-byte reply, 10 bits each at 9600 baud:
// 0.410 s, so the line carries at most 2.44 pictures a second. The benchmark reports
//   - pictures a second back to back: `rz31grab --count 21` less `--count 1`, so the start and
//     the first request's wait for a quiet line cancel out, as a ratio to that limit (target at
//     least 0.99);
//   - one capture to a PNG: the whole process's wall time as a ratio to 0.410 s, the median of
//     several runs (target at most 1.35: the wire, the two ticks of quiet, 110 ms, that the
//     first request of a run waits for, since an earlier run may have been cut off in the
//     middle of a reply, and the start).
// Usage: rz31grab_bench [single runs] (default 5).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fixtures.h"
#include "rz31sim_spawn.h"

extern char** environ;

namespace {

constexpr double wire_s = (2 + 392) * 10 / 9600.0;
constexpr int series = 20;

double wall_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs rz31grab with args; its exit status, and its wall time in *seconds.
int run(const std::vector<std::string>& args, double* seconds) {
  std::vector<char*> argv = {const_cast<char*>(RZ31GRAB)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const double start = wall_s();
  pid_t pid = -1;
  if (posix_spawn(&pid, RZ31GRAB, nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  *seconds = wall_s() - start;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int singles = argc > 1 ? std::atoi(argv[1]) : 5;
  const HostTempDir temp("rz31grab-bench");
  if (temp.path.empty()) return 1;
  const std::string& dir = temp.path;
  Rz31simChild sim = rz31sim_start(RZ31SIM, nullptr, "none", "9600");
  if (sim.pty.empty()) {
    std::fprintf(stderr, "rz31grab_bench: rz31sim did not start\n");
    return 1;
  }
  int failures = 0;
  double seconds = 0, one_s = 0;
  failures += run({"-p", sim.pty, "-q", "--count", std::to_string(series + 1), "-o", dir + "/s-%02d.png"},
                  &seconds) != 0;
  failures += run({"-p", sim.pty, "-q", "-o", dir + "/one.png"}, &one_s) != 0;
  const double fps = series / (seconds - one_s);
  std::printf(
      "--count %d less --count 1: %.3f s, %.3f pictures a second, ratio %.3f to the wire's %.3f "
      "(target >= 0.99)\n",
      series + 1, seconds - one_s, fps, fps * wire_s, 1 / wire_s);
  std::vector<double> ratios;
  for (int i = 0; i < singles; ++i) {
    failures += run({"-p", sim.pty, "-q", "-o", dir + "/one.png"}, &seconds) != 0;
    ratios.push_back(seconds / wire_s);
    std::printf("one capture to a PNG: %.3f s, ratio %.3f to the wire's %.3f s\n", seconds, seconds / wire_s,
                wire_s);
  }
  rz31sim_stop(&sim);
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty()) std::printf("median: ratio %.3f (target <= 1.35)\n", ratios[ratios.size() / 2]);
  return failures ? 1 : 0;
}
