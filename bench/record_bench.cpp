// rz31grab --record's memory and file size over a long recording, on a virtual clock: the
// pictures a 9600-baud line brings (2.44 a second, one every 0.410 s) fed to the recording as
// fast as it takes them, into a file, each run in a process of its own so its peak resident
// memory is its own. Two screens:
//   - alternate: every picture a new one (the lopsided fixture and its negative): the worst;
//   - lesson: a graph drawn a few pixels a picture, the screen cleared every 30 s.
// Target: an hour under 32 MB of peak memory in either format.
// Usage: record_bench [minutes ...] (default 10 60).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_files.h"
#include "record.h"

namespace {

constexpr uint64_t reply_ns = 410000000ull;
constexpr double target_mb = 32;

int to_file(void* ctx, const uint8_t* data, size_t bytes) {
  return std::fwrite(data, 1, bytes, static_cast<FILE*>(ctx)) == bytes ? 0 : EIO;
}

// The picture of capture n on each screen.
LcdImage picture(const char* screen, uint64_t n) {
  static const LcdImage fixture = lopsided_picture<LcdImage>();
  LcdImage lcd = fixture;
  if (std::strcmp(screen, "alternate") == 0) {
    if (n % 2)
      for (uint8_t& b : lcd.bytes) b = static_cast<uint8_t>(~b);
    return lcd;
  }
  // lesson: axes, and a sine drawn three columns a picture, started again every 30 s.
  lcd = {};
  for (int x = 0; x < 64; ++x) lcd.bytes[24 * 8 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  for (int y = 0; y < 48; ++y) lcd.bytes[y * 8 + 4] |= 0x80;
  const uint64_t drawn = (n % 73) * 3;  // 73 pictures: 30 s
  for (uint64_t x = 0; x < drawn && x < 64; ++x) {
    const int y = 24 - static_cast<int>(std::lround(20 * std::sin(static_cast<double>(x) / 64 * 2 * M_PI)));
    lcd.bytes[y * 8 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return lcd;
}

struct Result {
  double file_mb = 0;
  double peak_mb = 0;
  double cpu_s = 0;
};

// One recording in a child process: its file's size, peak memory and CPU time.
Result run(const char* format, const char* screen, double minutes, const std::string& dir) {
  const std::string path = dir + "/bench." + format;
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) _exit(1);
    Recording r;
    if (record_begin(&r, *record_format_named(format), {}, {.write = to_file, .ctx = f}, 0) != 0) _exit(1);
    const uint64_t captures = static_cast<uint64_t>(minutes * 60e9 / static_cast<double>(reply_ns));
    for (uint64_t n = 0; n < captures; ++n) {
      const LcdImage p = picture(screen, n);
      if (record_attempt(&r, &p, (n + 1) * reply_ns) != 0) _exit(1);
    }
    if (record_end(&r, captures * reply_ns) != 0 || std::fclose(f) != 0) _exit(1);
    _exit(0);
  }
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  Result out;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return out;
  struct stat st = {};
  stat(path.c_str(), &st);  // not read: what the parent holds, its children would count
  out.file_mb = static_cast<double>(st.st_size) / 1e6;
  out.peak_mb = static_cast<double>(use.ru_maxrss) / 1024;  // kB
  out.cpu_s = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
              static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> minutes;
  for (int i = 1; i < argc; ++i) minutes.push_back(std::atof(argv[i]));
  if (minutes.empty()) minutes = {10, 60};
  HostTempDir dir("record-bench");
  const Result idle = run("gif", "alternate", 0.01, dir.path);
  std::printf("a process of this benchmark with a recording of a few pictures: %.1f MB peak\n", idle.peak_mb);
  std::printf("%-6s %-10s %8s %10s %10s %8s\n", "format", "screen", "minutes", "file MB", "peak MB", "cpu s");
  bool good = true;
  for (const double m : minutes)
    for (const char* format : {"gif", "webp"})
      for (const char* screen : {"alternate", "lesson"}) {
        const Result r = run(format, screen, m, dir.path);
        std::printf("%-6s %-10s %8.0f %10.2f %10.1f %8.1f\n", format, screen, m, r.file_mb, r.peak_mb,
                    r.cpu_s);
        if (m <= 60 && (r.peak_mb <= 0 || r.peak_mb >= target_mb)) good = false;
      }
  std::printf("target: an hour or less under %.0f MB peak: %s\n", target_mb, good ? "met" : "MISSED");
  return good ? 0 : 1;
}
