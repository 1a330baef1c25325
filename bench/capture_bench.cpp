// One capture through a pty against rz31sim at 9600 baud, timed against the wire.
//
// The exchange on the wire is 2 request bytes and a 392-byte reply, 10 bits each at 9600 baud:
// 0.410 s. The benchmark reports each capture's elapsed time as a ratio to that (target at most
// 1.15) and the CPU time the program spent during it as a share of the elapsed time (target
// at most 2%). Usage: capture_bench [captures] (default 5).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "link/capture.h"
#include "link/serial.h"
#include "link/ticks.h"
#include "link_fixture.h"
#include "platform/host/host.h"
#include "platform/host/serial/serial.h"
#include "rz31sim_spawn.h"

namespace {

constexpr double wire_s = (2 + 392) * 10 / 9600.0;

double wall_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const int captures = argc > 1 ? std::atoi(argv[1]) : 5;
  Rz31simChild sim = rz31sim_start(RZ31SIM, nullptr, "none", "9600");
  if (sim.pty.empty()) {
    std::fprintf(stderr, "capture_bench: rz31sim did not start\n");
    return 1;
  }
  host_boot();
  if (host_serial_bind(1, sim.pty.c_str(), true) != 0) return 1;
  link_hooks_install();
  if (com_open(1) != 0) return 1;
  std::vector<double> ratios, shares;
  int failures = 0;
  for (int i = 0; i < captures; ++i) {
    rx_reset();
    esc_watch_on();
    const double w0 = wall_s(), c0 = cpu_s();
    const StatusCode r = capture_screen();
    const double elapsed = wall_s() - w0, cpu = cpu_s() - c0;
    esc_watch_off();
    if (r != 0) ++failures;
    ratios.push_back(elapsed / wire_s);
    shares.push_back(cpu / elapsed);
    std::printf(
        "capture %d: code %d, %.3f s elapsed, ratio %.3f to the wire's %.3f s, "
        "CPU %.2f ms (%.2f%%)\n",
        i + 1, r, elapsed, elapsed / wire_s, wire_s, cpu * 1e3, 100 * cpu / elapsed);
  }
  com_close();
  link_hooks_remove();
  host_serial_restore();
  rz31sim_stop(&sim);
  std::sort(ratios.begin(), ratios.end());
  std::sort(shares.begin(), shares.end());
  if (!ratios.empty())
    std::printf("median: ratio %.3f (target <= 1.15), CPU share %.2f%% (target <= 2%%)\n",
                ratios[ratios.size() / 2], 100 * shares[shares.size() / 2]);
  return failures ? 1 : 0;
}
