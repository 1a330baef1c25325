// rz31grab --serve for a whole class, on loopback only, against rz31sim --alternate (a new
// picture every reply) through a wire tap that notes each reply's last byte:
//
//   ./build/serve_load_bench [streams] [seconds]   (default 2000 and 20; at most 10000, 120)
//
// 1. A class: that many event streams at once, as the page opens them (HTTP/1.1, chunked).
//    For each stream: did it get every picture, and how long after the reply's last byte on
//    the wire; the server's peak resident memory and its threads. Targets: every stream every
//    picture, worst latency under 1 s, peak memory under 64 MB, threads not growing with the
//    streams.
// 2. Hostile clients beside 100 ordinary ones (each a stream that fetches /latest.pbm on every
//    event, as the page does): 64 streams that never read, 70 slowloris connections that send
//    a header byte a second, 40 clients that ask for the largest picture with 2000 ranges as
//    fast as they can. Target: every ordinary client every picture within 1 s, every fetch 200.
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "grab_serve.h"
#include "host_files.h"
#include "rz31sim_spawn.h"
#include "serve_client.h"
#include "wire_tap.h"

namespace {

long status_field(pid_t pid, const char* name) {
  const std::string s = get_file("/proc/" + std::to_string(pid) + "/status");
  const size_t at = s.find(std::string("\n") + name + ":");
  return at == std::string::npos ? -1 : std::atol(s.c_str() + at + std::strlen(name) + 2);
}

// One client connection of the benchmark, read without blocking.
enum class Kind { stream, fetcher, deaf, slowloris, bomber };

struct Client {
  Kind kind = Kind::stream;
  int fd = -1;
  bool closed = false;
  std::string in;  // bytes read, not yet used
  bool head_done = false;
  std::string chunk;  // a stream's body, de-chunked
  uint64_t last_frames = 0;
  bool gap = false;  // missed a picture
  int events = 0;
  int answers = 0, failures = 0;  // a fetcher's or a bomber's
  bool waiting = false;           // a fetcher: its request is out
  int64_t next_byte_ms = 0;       // slowloris
  int sent = 0;
  Client* fetcher = nullptr;  // an ordinary client's fetches
};

struct Run {
  int port = 0;
  WireTap* tap = nullptr;
  int epoll = -1;
  std::vector<Client*> clients;
  std::vector<double> latency_ms;  // stream events against the wire
  uint64_t first_frames = 0;       // frames before the measurement: not counted
  std::string bomb;
};

Client* add(Run* run, Kind kind, const std::string& request, int receive_buffer = 0) {
  Client* c = new Client;
  c->kind = kind;
  c->fd = client_connect(run->port, receive_buffer);
  if (c->fd < 0) {
    c->closed = true;
  } else {
    client_send(c->fd, request);
    epoll_event e{};
    e.events = kind == Kind::deaf ? 0u : static_cast<uint32_t>(EPOLLIN);
    e.data.ptr = c;
    epoll_ctl(run->epoll, EPOLL_CTL_ADD, c->fd, &e);
  }
  run->clients.push_back(c);
  return c;
}

void fetch(Run* run, Client* f) {
  if (f->waiting || f->closed) return;
  f->waiting = true;
  if (!client_send(
          f->fd, f->kind == Kind::bomber ? run->bomb : "GET /latest.pbm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
    f->closed = true;
}

// A whole answer in c->in (Content-Length framed): taken out, its status counted.
void answers(Run* run, Client* c) {
  for (;;) {
    const size_t end = c->in.find("\r\n\r\n");
    if (end == std::string::npos) return;
    const ClientReply head = client_parse(c->in.substr(0, end + 4));
    const size_t length = std::strtoul(head.header("content-length").c_str(), nullptr, 10);
    if (c->in.size() < end + 4 + length) return;
    c->in.erase(0, end + 4 + length);
    (head.status == 200 ? c->answers : c->failures) += 1;
    c->waiting = false;
    if (c->kind == Kind::bomber) fetch(run, c);
  }
}

// The frames count of each event in a stream's body; latency against the reply that brought it.
void events(Run* run, Client* c) {
  for (;;) {
    const size_t end = c->chunk.find("\n\n");
    if (end == std::string::npos) return;
    const std::string event = c->chunk.substr(0, end);
    c->chunk.erase(0, end + 2);
    const size_t at = event.find("\"frames\":");
    if (at == std::string::npos) continue;
    const uint64_t frames = std::strtoull(event.c_str() + at + 9, nullptr, 10);
    if (frames <= run->first_frames) {
      c->last_frames = frames;
      continue;
    }
    if (c->last_frames && frames != c->last_frames + 1) c->gap = true;
    c->last_frames = frames;
    ++c->events;
    const std::vector<int64_t>& ends = run->tap->reply_end_ms;
    if (frames <= ends.size())
      run->latency_ms.push_back(static_cast<double>(wire_now_ms() - ends[frames - 1]));
    if (c->fetcher) fetch(run, c->fetcher);
  }
}

void dechunk(Client* c) {
  for (;;) {
    const size_t eol = c->in.find("\r\n");
    if (eol == std::string::npos) return;
    const size_t n = std::strtoul(c->in.c_str(), nullptr, 16);
    if (c->in.size() < eol + 2 + n + 2) return;
    c->chunk.append(c->in, eol + 2, n);
    c->in.erase(0, eol + 2 + n + 2);
  }
}

void readable(Run* run, Client* c) {
  char buf[65536];
  const ssize_t n = recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN)) {
    c->closed = true;
    epoll_ctl(run->epoll, EPOLL_CTL_DEL, c->fd, nullptr);
    return;
  }
  if (n < 0) return;
  c->in.append(buf, static_cast<size_t>(n));
  if (c->kind != Kind::stream) return answers(run, c);
  if (!c->head_done) {
    const size_t end = c->in.find("\r\n\r\n");
    if (end == std::string::npos) return;
    c->in.erase(0, end + 4);
    c->head_done = true;
  }
  dechunk(c);
  events(run, c);
}

// Runs the tap and every client for ms.
void spin(Run* run, int ms) {
  for (const int64_t until = wire_now_ms() + ms; wire_now_ms() < until;) {
    wire_tap_pump(run->tap, 0);
    epoll_event ready[256];
    const int n = epoll_wait(run->epoll, ready, 256, 2);
    for (int i = 0; i < n; ++i) readable(run, static_cast<Client*>(ready[i].data.ptr));
    const int64_t now = wire_now_ms();
    for (Client* c : run->clients)
      if (c->kind == Kind::slowloris && !c->closed && now >= c->next_byte_ms) {
        c->next_byte_ms = now + 1000;
        if (send(c->fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) c->closed = true;
      }
  }
}

uint64_t frames_now(Run* run) { return run->tap->reply_end_ms.size(); }

void close_all(Run* run) {
  for (Client* c : run->clients) {
    if (c->fd >= 0) close(c->fd);
    delete c;
  }
  run->clients.clear();
  run->latency_ms.clear();
}

struct Figures {
  int streams = 0, every = 0, closed = 0;
  double median = 0, worst = 0;
};

Figures stream_figures(Run* run, Kind kind) {
  Figures f;
  for (Client* c : run->clients) {
    if (c->kind != kind) continue;
    ++f.streams;
    f.closed += c->closed;
    f.every += !c->closed && !c->gap && c->events > 0;
  }
  std::vector<double>& l = run->latency_ms;
  std::sort(l.begin(), l.end());
  if (!l.empty()) f.median = l[l.size() / 2], f.worst = l.back();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int streams = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  if (streams < 1 || streams > 10000 || seconds < 12 || seconds > 120) {
    std::fprintf(stderr, "usage: serve_load_bench [streams, 1 to 10000] [seconds, 12 to 120]\n");
    return 2;
  }
  rlimit fds{};
  getrlimit(RLIMIT_NOFILE, &fds);
  fds.rlim_cur = fds.rlim_max;
  setrlimit(RLIMIT_NOFILE, &fds);
  if (fds.rlim_cur < static_cast<rlim_t>(streams) + 64) {
    std::fprintf(stderr, "serve_load_bench: %d streams need %d descriptors; the limit is %ld\n", streams,
                 streams + 64, static_cast<long>(fds.rlim_cur));
    return 1;
  }
  const HostTempDir dir("rz31-load");
  Rz31simChild sim =
      rz31sim_start(RZ31SIM, lopsided_raw.c_str(), "none", "9600", put_lopsided_negative(dir.path).c_str());
  WireTap tap;
  if (sim.pty.empty() || !wire_tap_open(&tap, sim.pty)) {
    std::fprintf(stderr, "serve_load_bench: rz31sim did not start\n");
    return 1;
  }
  GrabServer grab = grab_serve_start({"--port", tap.line, "--serve", "0"}, dir.path + "/stderr");
  if (grab.port == 0) {
    std::fprintf(stderr, "serve_load_bench: rz31grab did not serve: %s\n", grab.said.c_str());
    return 1;
  }
  Run run;
  run.port = grab.port;
  run.tap = &tap;
  run.epoll = epoll_create1(EPOLL_CLOEXEC);
  run.bomb = "GET /latest.png?scale=64 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-0";
  for (int i = 1; i < 2000; ++i) run.bomb += "," + std::to_string(i % 10) + "-";
  run.bomb += "\r\n\r\n";
  const std::string stream_request =
      "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";

  // 1. The class.
  spin(&run, 1000);  // the first captures
  const long threads_before = status_field(grab.pid, "Threads");
  for (int i = 0; i < streams; ++i) {
    add(&run, Kind::stream, stream_request);
    if (i % 100 == 99) spin(&run, 0);
  }
  spin(&run, 2000);  // every stream its first event
  run.first_frames = frames_now(&run);
  run.latency_ms.clear();
  spin(&run, seconds * 1000);
  const Figures class_run = stream_figures(&run, Kind::stream);
  const long threads = status_field(grab.pid, "Threads");
  const long peak_kb = status_field(grab.pid, "VmHWM");
  const uint64_t pictures = frames_now(&run) - run.first_frames;
  close_all(&run);
  spin(&run, 1000);

  // 2. Hostile clients beside ordinary ones.
  const int ordinary = 100;
  for (int i = 0; i < 64; ++i) add(&run, Kind::deaf, stream_request, 4096);
  for (int i = 0; i < 70; ++i)
    add(&run, Kind::slowloris, "GET /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-");
  for (int i = 0; i < 40; ++i) fetch(&run, add(&run, Kind::bomber, ""));
  for (int i = 0; i < ordinary; ++i)
    add(&run, Kind::stream, stream_request)->fetcher = add(&run, Kind::fetcher, "");
  spin(&run, 2000);
  run.first_frames = frames_now(&run);
  run.latency_ms.clear();
  for (Client* c : run.clients)
    if (c->kind == Kind::fetcher) c->answers = c->failures = 0;
  spin(&run, seconds * 1000);
  const Figures beside = stream_figures(&run, Kind::stream);
  int fetched = 0, fetch_failed = 0, bombs = 0, slow_cut = 0, deaf_open = 0;
  for (Client* c : run.clients) {
    if (c->kind == Kind::fetcher) fetched += c->answers, fetch_failed += c->failures + c->closed;
    if (c->kind == Kind::bomber) bombs += c->answers;
    if (c->kind == Kind::slowloris) slow_cut += c->closed;
    if (c->kind == Kind::deaf) {
      char probe;
      deaf_open += !(recv(c->fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0);
    }
  }
  const long peak_after_kb = status_field(grab.pid, "VmHWM");
  const uint64_t pictures_beside = frames_now(&run) - run.first_frames;
  close_all(&run);
  grab_serve_stop(&grab);
  rz31sim_stop(&sim);

  std::printf("1. a class: %d event streams at once for %d s, %llu pictures on the wire\n", streams, seconds,
              static_cast<unsigned long long>(pictures));
  std::printf("   streams that got every picture: %d of %d (%.1f%%; target 100%%), %d closed\n",
              class_run.every, class_run.streams, 100.0 * class_run.every / class_run.streams,
              class_run.closed);
  std::printf("   last byte on the wire to the event: median %.0f ms, worst %.0f ms (target < 1000 ms)\n",
              class_run.median, class_run.worst);
  std::printf("   server peak resident memory: %.1f MB (target < 64 MB)\n", peak_kb / 1024.0);
  std::printf("   server threads: %ld before the streams, %ld with them (target: no thread a stream)\n",
              threads_before, threads);
  std::printf(
      "2. beside 64 streams that never read, 70 slowloris, 40 range bombers: %d ordinary clients, %d s, "
      "%llu pictures\n",
      ordinary, seconds, static_cast<unsigned long long>(pictures_beside));
  std::printf(
      "   ordinary streams that got every picture: %d of %d (target all), latency median %.0f ms, worst "
      "%.0f ms (target < 1000 ms)\n",
      beside.every, beside.streams, beside.median, beside.worst);
  std::printf("   their picture fetches: %d answered 200, %d failed (target 0)\n", fetched, fetch_failed);
  std::printf(
      "   range bombs answered (each one whole picture): %d; slowloris cut off: %d of 70; never-reading "
      "streams still open: %d of 64\n",
      bombs, slow_cut, deaf_open);
  std::printf("   server peak resident memory: %.1f MB\n", peak_after_kb / 1024.0);
  const bool met = class_run.every == class_run.streams && class_run.worst < 1000 && peak_kb < 64 * 1024 &&
                   beside.every == beside.streams && beside.worst < 1000 && fetch_failed == 0;
  return met ? 0 : 1;
}
