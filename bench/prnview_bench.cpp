// prnview on hostile print files: the wall time and the peak memory of each, against the
// limit the man page states (less than 100 MB whatever the input; the bound is 300 MB).
// The first three ask for far more paper than the 100-page limit, so each ends with the first
// 100 pages drawn (exit status 3); then the biggest print file prnview reads (exit status 0)
// and one it refuses whole (exit status 1).
// Usage: prnview_bench [--dpi N] (default: prnview's own pitch).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.h"

extern char** environ;

namespace {

constexpr long memory_target_kb = 100 * 1024;

// A print file of before and then piece, times over, written as it goes: the benchmark holds
// none of it, so the child's peak memory is prnview's own.
bool put_print(const std::string& path, const std::string& before, const std::string& piece, size_t times) {
  std::ofstream out(path, std::ios::binary);
  out << before;
  for (size_t i = 0; i < times; ++i) out << piece;
  return static_cast<bool>(out);
}

double wall_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Run {
  int status = -1;
  double seconds = 0;
  long peak_kb = 0;
};

Run run(const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(PRNVIEW)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run r;
  const double start = wall_s();
  pid_t pid = -1;
  if (posix_spawn(&pid, PRNVIEW, nullptr, nullptr, argv.data(), environ) != 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = wall_s() - start;
  r.peak_kb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> options;
  for (int i = 1; i < argc; ++i) options.push_back(argv[i]);
  const HostTempDir temp("prnview-bench");
  if (temp.path.empty()) return 1;
  const struct {
    const char* name;
    std::string before, piece;
    size_t times;
  } files[] = {
      {"10 KB of form feeds and one dot",
       std::string("\x1B"
                   "2\r\n\x1BL\x01\0\x80",
                   9),
       "\x0C", 10240},
      {"100 KB of ESC A 255 and line feeds", "",
       "\x1B"
       "A\xFF\n",
       25600},
      {"LaserJet pages without end",
       "\x1B"
       "E",
       "\x1B*b1W\x80\x0C", 100000},
      {"63 MiB of overprinted bit images",
       "\x1B"
       "2",
       "\x1BL\xFF\xFF" + std::string(0xFFFF, '\xFF') + "\r", 1000},
      {"65 MiB of line feeds", "", std::string(4096, '\n'), 65 * 256},
  };
  bool within = true;
  std::printf("%-36s %6s %9s %10s\n", "print file", "status", "seconds", "peak MB");
  for (const auto& f : files) {
    const std::string in = temp.path + "/in.prn", out = temp.path + "/out.png";
    if (!put_print(in, f.before, f.piece, f.times)) return 1;
    std::vector<std::string> args = options;
    args.push_back(in);
    args.push_back(out);
    const Run r = run(args);
    std::printf("%-36s %6d %9.2f %10.1f\n", f.name, r.status, r.seconds,
                static_cast<double>(r.peak_kb) / 1024);
    within = within && r.status >= 0 && r.status != 2 && r.peak_kb < memory_target_kb;
  }
  std::printf("target: each ends under %ld MB: %s\n", memory_target_kb / 1024, within ? "met" : "MISSED");
  return within ? 0 : 1;
}
