// Copy Display as the user meets it: the built dorvas in an 80x25 tmux terminal, rz31sim on a
// pty at 9600 baud, a small print into a print file through --lpt1. Each capture is timed from
// the F1 key to "Done" on its list line, as a ratio to the 0.410 s the exchange takes on the
// wire (2 request bytes and a 392-byte reply, 10 bits each); target at most 1.05. The program's
// own waits (the quiet-line wait before the request, the settle delays) are in the figure.
// F1 falls at a random moment of the timer's 55 ms tick each time (the pause before it is
// drawn at random), so the median and the spread cover every phase, not one.
// Usage: copy_bench [captures] (default 9, at most 17).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux_session.h"
#include "fixtures.h"
#include "rz31sim_spawn.h"

namespace {

constexpr double wire_s = (2 + 392) * 10 / 9600.0;
using Clock = std::chrono::steady_clock;

// The Status column of list row n (screen row 7 + n), frame pieces counted as one column.
std::string status_of(TmuxSession& t, int n) {
  std::stringstream s(t.screen());
  std::string line;
  for (int r = 0; r <= 7 + n && std::getline(s, line); ++r) {
  }
  const size_t at = line.find("\u2551");
  return at == std::string::npos ? "" : line.substr(at + 3 + 21, 4);
}

}  // namespace

int main(int argc, char** argv) {
  const int captures = std::min(argc > 1 ? std::atoi(argv[1]) : 9, 17);
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> phase_ms(0, 110);  // two ticks
  const HostTempDir temp("dorvas-bench");
  const std::string& root = temp.path;
  if (root.empty()) return 1;
  Rz31simChild sim = rz31sim_start(RZ31SIM, nullptr, "none", "9600");
  if (sim.pty.empty()) {
    std::fprintf(stderr, "copy_bench: rz31sim did not start\n");
    return 1;
  }
  int failures = 0;
  std::vector<double> ratios;
  {
    TmuxSession t(root);
    const std::string line = TmuxSession::quote(DORVAS_BIN) + " --com1 " + TmuxSession::quote(sim.pty) +
                             " --lpt1 " + TmuxSession::quote(root + "/print.out") + " --program-file none";
    if (!t.start(line, root) || !t.wait_for("F10-Exit")) {
      std::fprintf(stderr, "copy_bench: dorvas did not start\n");
      return 1;
    }
    for (int i = 0; i < 20 && !t.wait_for(" to EPS File ", 500); ++i) t.keys("c", true);
    t.keys("s", true);
    t.wait_for("Name     Type    Status");
    for (int n = 0; n < captures; ++n) {
      // After the last Done the program pauses two seconds, then throws typed keys away.
      std::this_thread::sleep_for(std::chrono::milliseconds((n == 0 ? 300 : 2400) + phase_ms(random)));
      const Clock::time_point start = Clock::now();
      t.keys("F1");
      std::string status;
      while (Clock::now() - start < std::chrono::seconds(10)) {
        status = status_of(t, n);
        if (!status.empty() && status != "Rece" && status != "Prin" && status != "    ") break;
      }
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      if (status != "Done") ++failures;
      ratios.push_back(elapsed / wire_s);
      std::printf("capture %d: %s, %.3f s from F1, ratio %.3f to the wire's %.3f s\n", n + 1, status.c_str(),
                  elapsed, elapsed / wire_s, wire_s);
    }
    for (int i = 0; i < 20 && !t.wait_for("F3-CopyDisp", 500); ++i) t.keys("Escape");
    for (int i = 0; i < 20 && !t.wait_for(" Yes ", 500); ++i) t.keys("x", true);
    t.keys("y", true);
    t.wait_exit();
  }
  rz31sim_stop(&sim);
  std::sort(ratios.begin(), ratios.end());
  if (!ratios.empty())
    std::printf("median: ratio %.3f, spread %.3f to %.3f over %zu captures (target: median <= 1.05)\n",
                ratios[ratios.size() / 2], ratios.front(), ratios.back(), ratios.size());
  return failures ? 1 : 0;
}
