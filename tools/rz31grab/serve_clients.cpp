// The server's clients as we keep them beside libmicrohttpd: each connection's request-head
// deadline, the event streams (suspended while they wait for a capture, woken by a publish),
// and one watch thread for what the library does not see: a head that comes too slowly, a
// client that hung up while its stream waited (a suspended connection is not polled) or in
// the middle of a request head (the library's epoll misses an end that comes with the last
// bytes), a stream that needs its keep-open comment, a stream too far behind.
#include <linux/sockios.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "serve.h"

namespace {

constexpr int watch_tick_ms = 100;
constexpr int event_ping_ms = 15000;  // a comment line keeps an idle stream open
constexpr int event_retry_ms = 1000;  // how soon a browser comes back after losing us
constexpr int stop_wait_ms = 2000;    // for the streams to end before the library stops
constexpr int gone_grace_ms = 1000;   // for the library to read a head whose client has hung up

std::atomic<void (*)()> wanted_hook{nullptr};

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

struct ServeClient {
  MHD_Connection* connection = nullptr;
  int fd = -1;
  uint64_t id = 0;
  ServeClient* prev = nullptr;
  ServeClient* next = nullptr;
  int64_t head_since_ms = -1;  // waiting for a request head since; -1 while one is answered
  bool stream = false;
  bool started = false;    // its first event is out
  bool parked = false;     // suspended by us until the next capture
  bool waking = false;     // resumed, its next bytes not yet asked for
  bool ending = false;     // hung up, dropped or the server stops: the stream ends
  bool peer_gone = false;  // the client will send nothing more
  bool ping = false;
  uint64_t generation = 0;  // of the last event it took
  int64_t taken_ms = 0;     // when it last took bytes
  size_t missed_bytes = 0;  // of events published since it last took one
  std::string pending;      // the event it is taking
  size_t pending_at = 0;
};

namespace {

struct Clients {
  std::mutex lock;
  ServeClient* first = nullptr;
  uint64_t next_id = 1;
  int open = 0;
  int streams = 0;
  int64_t wanted_ms = 0;
  uint64_t generation = 0;  // of the snapshot event holds
  std::string event;        // "data: RECORD\n\n" of the latest snapshot
  ServeLimits limits;
  int hangups = -1;  // an epoll set of the streams' sockets, for a client's end
  int wake = -1;     // an eventfd: the watch thread stops
  pthread_t watch{};
  bool watching = false;
  bool stopping = false;
};
// Never destroyed, as the server's own record: the process may end while its threads run.
Clients& clients = *new Clients;

// Bytes the kernel still holds for the client.
size_t unsent_bytes(int fd) {
  int n = 0;
  return ioctl(fd, SIOCOUTQ, &n) == 0 && n > 0 ? static_cast<size_t>(n) : 0;
}

// Ends a connection the library is not waiting on us for: its next look at the socket fails.
void cut(ServeClient* c) {
  c->ending = true;
  shutdown(c->fd, SHUT_RDWR);
}

void unpark(ServeClient* c, std::vector<MHD_Connection*>* resume) {
  c->parked = false;
  c->waking = true;
  resume->push_back(c->connection);
}

void resume_all(const std::vector<MHD_Connection*>& resume) {
  for (MHD_Connection* c : resume) MHD_resume_connection(c);
}

std::string event_of(const ServeSnapshot& s) { return "data: " + serve_status_record(s) + "\n\n"; }

ServeClient* find(uint64_t id) {
  for (ServeClient* c = clients.first; c; c = c->next)
    if (c->id == id) return c;
  return nullptr;
}

// Our epoll set reports once when the client is done sending (and, for a stream, whatever
// it sends: a browser sends nothing on a stream once it has asked, so anything is its end).
void watch_hangup(ServeClient* c, int op, uint32_t events) {
  epoll_event e{};
  e.events = events | EPOLLRDHUP | EPOLLONESHOT;
  e.data.u64 = c->id;
  epoll_ctl(clients.hangups, op, c->fd, &e);
}

void stream_end(ServeClient* c) {
  if (!c->stream) return;
  c->stream = false;
  --clients.streams;
}

// One look at every client: heads past their deadline, streams due a comment.
void watch_round(std::vector<MHD_Connection*>* resume) {
  static const char timed_out[] =
      "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\nX-Content-Type-Options: "
      "nosniff\r\n\r\n";
  const int64_t now = now_ms();
  for (ServeClient* c = clients.first; c; c = c->next) {
    if (c->head_since_ms >= 0 && now - c->head_since_ms >= clients.limits.head_deadline_ms) {
      c->head_since_ms = -1;
      const ssize_t sent = send(c->fd, timed_out, sizeof timed_out - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)sent;
      cut(c);
    }
    if (c->peer_gone && c->head_since_ms >= 0 && now - c->head_since_ms >= gone_grace_ms) {
      c->head_since_ms = -1;
      cut(c);
    }
    if (c->parked && now - c->taken_ms >= event_ping_ms) {
      c->ping = true;
      unpark(c, resume);
    }
  }
}

// Looks every watch tick while a client is connected; with none, sleeps until one comes.
void* watch_main(void*) {
  for (;;) {
    epoll_event ready[64];
    int wait_ms = watch_tick_ms;
    {
      std::lock_guard<std::mutex> hold(clients.lock);
      if (clients.open == 0) wait_ms = -1;
    }
    const int n = epoll_wait(clients.hangups, ready, 64, wait_ms);
    std::vector<MHD_Connection*> resume;
    {
      std::lock_guard<std::mutex> hold(clients.lock);
      if (clients.stopping) return nullptr;
      for (int i = 0; i < n; ++i) {
        if (ready[i].data.u64 == 0) {  // the wake-up
          uint64_t count = 0;
          (void)!read(clients.wake, &count, sizeof count);
          continue;
        }
        if (ServeClient* c = find(ready[i].data.u64)) {
          c->peer_gone = true;
          if (!c->stream) continue;
          c->ending = true;
          if (c->parked) unpark(c, &resume);
        }
      }
      watch_round(&resume);
    }
    resume_all(resume);
  }
}

}  // namespace

ServeClient* serve_client_opened(MHD_Connection* connection, int fd) {
  ServeClient* c = new ServeClient;
  c->connection = connection;
  c->fd = fd;
  std::lock_guard<std::mutex> hold(clients.lock);
  c->id = clients.next_id++;
  c->head_since_ms = now_ms();
  c->next = clients.first;
  if (clients.first) clients.first->prev = c;
  clients.first = c;
  if (clients.open++ == 0) {  // the watch thread sleeps while nobody is connected
    const uint64_t one = 1;
    (void)!write(clients.wake, &one, sizeof one);
  }
  watch_hangup(c, EPOLL_CTL_ADD, 0);
  return c;
}

void serve_client_closed(ServeClient* c) {
  {
    std::lock_guard<std::mutex> hold(clients.lock);
    stream_end(c);
    epoll_ctl(clients.hangups, EPOLL_CTL_DEL, c->fd, nullptr);
    if (c->prev)
      c->prev->next = c->next;
    else
      clients.first = c->next;
    if (c->next) c->next->prev = c->prev;
    --clients.open;
  }
  delete c;
}

void serve_client_head_in(ServeClient* c) {
  std::lock_guard<std::mutex> hold(clients.lock);
  c->head_since_ms = -1;
}

void serve_client_answered(ServeClient* c) {
  std::lock_guard<std::mutex> hold(clients.lock);
  stream_end(c);
  if (!c->ending) c->head_since_ms = now_ms();
}

void serve_clients_wanted() {
  {
    std::lock_guard<std::mutex> hold(clients.lock);
    clients.wanted_ms = now_ms();
  }
  if (void (*fn)() = wanted_hook.load()) fn();
}

void serve_on_wanted(void (*fn)()) { wanted_hook = fn; }

void serve_client_stream_begin(ServeClient* c) {
  std::lock_guard<std::mutex> hold(clients.lock);
  c->stream = true;
  c->started = c->parked = c->ping = false;
  c->pending.clear();
  c->pending_at = 0;
  c->missed_bytes = 0;
  c->taken_ms = now_ms();
  ++clients.streams;
  if (c->peer_gone)
    c->ending = true;
  else
    watch_hangup(c, EPOLL_CTL_MOD, EPOLLIN);
}

long serve_client_stream(ServeClient* c, char* buf, size_t max) {
  std::lock_guard<std::mutex> hold(clients.lock);
  c->parked = c->waking = false;
  if (c->ending || clients.stopping) return -1;
  if (c->pending_at == c->pending.size()) {
    if (!c->started)
      c->pending = "retry: " + std::to_string(event_retry_ms) + "\n\n" + clients.event;
    else if (c->generation != clients.generation)
      c->pending = clients.event;  // the latest: one that fell behind skips what it missed
    else if (c->ping)
      c->pending = ": still here\n\n";
    else {
      MHD_suspend_connection(c->connection);
      c->parked = true;
      return 0;
    }
    c->started = true;
    c->ping = false;
    c->generation = clients.generation;
    c->missed_bytes = 0;
    c->pending_at = 0;
  }
  c->taken_ms = now_ms();
  const size_t n = std::min(max, c->pending.size() - c->pending_at);
  std::memcpy(buf, c->pending.data() + c->pending_at, n);
  c->pending_at += n;
  return static_cast<long>(n);
}

int serve_clients_open() {
  std::lock_guard<std::mutex> hold(clients.lock);
  return clients.open;
}

ServeAudience serve_audience() {
  std::lock_guard<std::mutex> hold(clients.lock);
  ServeAudience a;
  a.connections = clients.open;
  a.streams = clients.streams;
  a.wanted_ago_ms = clients.streams > 0 ? 0 : now_ms() - clients.wanted_ms;
  return a;
}

void serve_clients_start(const ServeLimits& limits) {
  std::lock_guard<std::mutex> hold(clients.lock);
  clients.limits = limits;
  clients.stopping = false;
  clients.wanted_ms = now_ms();
  const ServeSnapshot s = serve_snapshot_get();
  clients.generation = s.generation;
  clients.event = event_of(s);
  clients.hangups = epoll_create1(EPOLL_CLOEXEC);
  clients.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.u64 = 0;
  epoll_ctl(clients.hangups, EPOLL_CTL_ADD, clients.wake, &e);
  // The thread takes no signals: they stay with the capture loop, whose waits they end.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  clients.watching = pthread_create(&clients.watch, nullptr, watch_main, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void serve_clients_wake() {
  const ServeSnapshot s = serve_snapshot_get();
  std::string event = event_of(s);
  std::vector<MHD_Connection*> resume;
  {
    std::lock_guard<std::mutex> hold(clients.lock);
    if (clients.stopping) return;
    clients.generation = s.generation;
    clients.event.swap(event);
    for (ServeClient* c = clients.first; c; c = c->next) {
      if (!c->stream || c->ending) continue;
      // What it has not taken: the events since its last (the library holds on to it) and
      // what the kernel still holds. A client that reads too slowly for the pictures goes,
      // and the others never wait for it.
      if (!c->parked && c->started) c->missed_bytes += clients.event.size();
      if (c->missed_bytes + unsent_bytes(c->fd) > serve_stream_behind_max) cut(c);
      if (c->parked) unpark(c, &resume);
    }
  }
  resume_all(resume);
}

void serve_clients_end_streams() {
  std::vector<MHD_Connection*> resume;
  {
    std::lock_guard<std::mutex> hold(clients.lock);
    clients.stopping = true;
    for (ServeClient* c = clients.first; c; c = c->next)
      if (c->parked) unpark(c, &resume);
  }
  resume_all(resume);
  for (const int64_t until = now_ms() + stop_wait_ms; now_ms() < until; usleep(5000)) {
    // A suspended connection must be back in the library's hands before it stops.
    std::lock_guard<std::mutex> hold(clients.lock);
    bool waking = false;
    for (ServeClient* c = clients.first; c && !waking; c = c->next) waking = c->waking;
    if (!waking) break;
  }
}

void serve_clients_stop() {
  {
    std::lock_guard<std::mutex> hold(clients.lock);
    clients.stopping = true;
  }
  if (clients.watching) {
    const uint64_t one = 1;
    if (write(clients.wake, &one, sizeof one) != sizeof one) std::abort();
    pthread_join(clients.watch, nullptr);
    clients.watching = false;
  }
  std::lock_guard<std::mutex> hold(clients.lock);
  close(clients.hangups);
  close(clients.wake);
  clients.hangups = clients.wake = -1;
}
