// rz31grab --serve under connections opened and dropped in a loop, on loopback only: its
// resident memory, descriptors and threads before and after, and whether it still serves.
//
//   ./build/serve_load_bench [connections]     (default 1000, at most 100000)
//
// The connections take turns at four ways of leaving: at once, after half a request, after a
// whole request without reading the answer, and an event stream reset.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "grab_serve.h"
#include "host_files.h"
#include "serve_client.h"

namespace {

long status_field(pid_t pid, const char* name) {
  const std::string s = get_file("/proc/" + std::to_string(pid) + "/status");
  const size_t at = s.find(std::string(name) + ":");
  return at == std::string::npos ? -1 : std::atol(s.c_str() + at + std::strlen(name) + 1);
}

struct Reading {
  long rss_kb = 0, threads = 0, fds = 0;
};

Reading read_of(pid_t pid) {
  return {status_field(pid, "VmRSS"), status_field(pid, "Threads"),
          static_cast<long>(listing("/proc/" + std::to_string(pid) + "/fd").size())};
}

void drop(int port, int i) {
  const int fd = client_connect(port);
  if (fd >= 0) client_drop(fd, i);
}

// The server answers a plain request (it may be busy a moment with what was dropped).
bool serves(int port) {
  for (const int64_t until = client_now_ms() + 5000; client_now_ms() < until; usleep(20000))
    if (client_get(port, "/latest.pbm").status == 200) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int connections = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (connections < 1 || connections > 100000) {
    std::fprintf(stderr, "usage: serve_load_bench [connections, 1 to 100000]\n");
    return 2;
  }
  const HostTempDir dir("rz31-load");
  if (dir.path.empty()) return 1;
  GrabServer grab = grab_serve_start({"--port", "calc:" DORVAS_FIXTURES "/link/fixtures/lopsided_p4.pbm", "--serve", "0"},
                                     dir.path + "/stderr");
  if (grab.port == 0 || !serves(grab.port)) {
    std::fprintf(stderr, "serve_load_bench: rz31grab did not serve: %s\n", grab.said.c_str());
    return 1;
  }
  // Three readings: at the start, after a first round (the 64 workers each take their first
  // connections, and the allocator its per-thread arenas), and after ten rounds more; flat
  // memory is the last two alike.
  auto round = [&](int n, Reading* after, int64_t* took_ms) {
    const int64_t start = client_now_ms();
    for (int i = 0; i < n; ++i) drop(grab.port, i);
    *took_ms = client_now_ms() - start;
    const bool ok = serves(grab.port);
    usleep(1500000);  // the lingering closes end
    *after = read_of(grab.pid);
    return ok;
  };
  const Reading start = read_of(grab.pid);
  Reading first, later;
  int64_t first_ms = 0, later_ms = 0;
  const bool still = round(connections, &first, &first_ms) && round(10 * connections, &later, &later_ms);
  grab_serve_stop(&grab);

  std::printf("connections opened and dropped: %d in %lld ms, then %d in %lld ms; still serving: %s\n",
              connections, static_cast<long long>(first_ms), 10 * connections, static_cast<long long>(later_ms),
              still ? "yes" : "NO");
  std::printf("resident memory: %ld KiB at the start, %ld KiB after the first %d, %ld KiB after %d more (%+ld KiB)\n",
              start.rss_kb, first.rss_kb, connections, later.rss_kb, 10 * connections, later.rss_kb - first.rss_kb);
  std::printf("threads: %ld, %ld, %ld; descriptors: %ld, %ld, %ld\n", start.threads, first.threads, later.threads,
              start.fds, first.fds, later.fds);
  return still ? 0 : 1;
}
