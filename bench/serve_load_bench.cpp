// rz31grab --serve under connections opened and dropped in a loop, on loopback only: its
// resident memory, descriptors and threads before and after, and whether it still serves.
//
//   ./build/serve_load_bench [connections]     (default 1000, at most 100000)
//
// The connections take turns at four ways of leaving: at once, after half a request, after a
// whole request without reading the answer, and an event stream reset.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
  if (fd < 0) return;
  switch (i % 4) {
    case 1:
      client_send(fd, "GET /latest.png?sca");
      break;
    case 2:
      client_send(fd, "GET /latest.png?scale=8 HTTP/1.1\r\nHost: x\r\n\r\n");
      break;
    case 3: {
      client_send(fd, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
      const linger reset{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      break;
    }
  }
  close(fd);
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
  char dir[] = "/tmp/rz31-load-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  GrabServer grab = grab_serve_start({"--port", "calc:" DORVAS_FIXTURES "/link/fixtures/lopsided_p4.pbm", "--serve", "0"},
                                     std::string(dir) + "/stderr");
  if (grab.port == 0 || !serves(grab.port)) {
    std::fprintf(stderr, "serve_load_bench: rz31grab did not serve: %s\n", grab.said.c_str());
    return 1;
  }
  // Warm up with one round of each kind, so what is measured is growth, not first use.
  for (int i = 0; i < 64; ++i) drop(grab.port, i);
  serves(grab.port);
  usleep(1500000);  // the lingering closes of the warm-up end
  const Reading before = read_of(grab.pid);
  const int64_t start = client_now_ms();
  for (int i = 0; i < connections; ++i) drop(grab.port, i);
  const int64_t took = client_now_ms() - start;
  const bool still = serves(grab.port);
  usleep(1500000);
  const Reading after = read_of(grab.pid);
  grab_serve_stop(&grab);
  remove_tree(dir);

  std::printf("%d connections opened and dropped in %lld ms; still serving: %s\n", connections,
              static_cast<long long>(took), still ? "yes" : "NO");
  std::printf("resident memory: %ld KiB before, %ld KiB after (%+ld KiB)\n", before.rss_kb, after.rss_kb,
              after.rss_kb - before.rss_kb);
  std::printf("threads: %ld before, %ld after; descriptors: %ld before, %ld after\n", before.threads, after.threads,
              before.fds, after.fds);
  return still ? 0 : 1;
}
