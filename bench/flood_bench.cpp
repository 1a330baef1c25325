// What a flooding line costs: the built dorvas at its main menu in an 80x25 tmux terminal,
// COM1 on rz31sim --fault flood, once paced at 9600 baud and once at full pty speed (--baud 0).
// The program's CPU time over 10 s each; target: the full-speed flood costs at most twice the
// 9600-baud one, since the UART takes no more bytes than its programmed speed allows.
// Usage: flood_bench [seconds] (default 10).
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/tmux_session.h"
#include "fixtures.h"
#include "rz31sim_spawn.h"

namespace {

// Fields of /proc/PID/stat after the command's closing parenthesis, from field 3 on.
bool stat_fields(int pid, long* ppid, double* cpu_s) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 4) *ppid = std::atol(field.c_str());
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  *cpu_s = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return true;
}

// The pane's shell runs the program as its child.
int child_of(int parent) {
  DIR* d = opendir("/proc");
  if (!d) return -1;
  int found = -1;
  while (const dirent* e = readdir(d)) {
    const int pid = std::atoi(e->d_name);
    long ppid = 0;
    double cpu = 0;
    if (pid > 0 && stat_fields(pid, &ppid, &cpu) && ppid == parent) found = pid;
  }
  closedir(d);
  return found;
}

double cpu_of(int pid) {
  long ppid = 0;
  double cpu = -1;
  stat_fields(pid, &ppid, &cpu);
  return cpu;
}

// The program's CPU seconds over the window, at the main menu, against rz31sim at baud; -1
// when it did not get there.
double cpu_at_main_menu(const std::string& root, const char* baud, int seconds) {
  Rz31simChild sim = rz31sim_start(RZ31SIM, nullptr, "flood", baud);
  if (sim.pty.empty()) return -1;
  double used = -1;
  {
    TmuxSession t(root);
    const std::string line =
        TmuxSession::quote(DORVAS_BIN) + " --com1 " + TmuxSession::quote(sim.pty) + " --program-file none";
    if (t.start(line, root) && t.wait_for("F10-Exit")) {
      const int pid = child_of(t.pane_pid());
      // com_open gives up on a line that never falls quiet after 36 ticks; then the menu idles.
      std::this_thread::sleep_for(std::chrono::seconds(3));
      const double before = cpu_of(pid);
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      used = cpu_of(pid) - before;
      for (int i = 0; i < 20 && !t.wait_for(" Yes ", 500); ++i) t.keys("x", true);
      t.keys("y", true);
      t.wait_exit();
    }
  }
  rz31sim_stop(&sim);
  return used;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const HostTempDir temp("dorvas-bench");
  const std::string& root = temp.path;
  if (root.empty()) return 1;
  const double paced = cpu_at_main_menu(root, "9600", seconds);
  const double burst = cpu_at_main_menu(root, "0", seconds);
  if (paced < 0 || burst < 0) {
    std::fprintf(stderr, "flood_bench: dorvas did not reach its main menu\n");
    return 1;
  }
  std::printf("%-46s %8s %8s\n", "figure", "CPU s", "share");
  std::printf("%-46s %8.2f %7.2f%%\n", "flood at 9600 baud, main menu", paced, 100 * paced / seconds);
  std::printf("%-46s %8.2f %7.2f%%\n", "flood at full pty speed (--baud 0), main menu", burst,
              100 * burst / seconds);
  const double ratio = paced > 0 ? burst / paced : (burst > 0 ? 1e9 : 1);
  std::printf("ratio %.2f (target <= 2)\n", ratio);
  return ratio <= 2 ? 0 : 1;
}
