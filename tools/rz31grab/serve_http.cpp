// The server's connections: accepting, the client limit, time-outs, the size of a request and
// the headers every response carries. cpp-httplib reads each request and writes its response
// (process_request, the step its own socket loop calls); around it we keep the loop ourselves,
// so that a connection past the limit is answered at once instead of queued, every wait has a
// bound, and a request head cannot grow past serve_head_max_bytes however it is sent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "serve.h"

namespace {

constexpr int keep_alive_requests = 100;  // on one connection
constexpr int linger_ms = 1000;           // reading what a client still sends after our answer
constexpr int linger_max_bytes = 4 << 20;
constexpr int refused_max = 16;           // over-limit connections waiting for their 503
constexpr int refused_wait_ms = 200;      // for such a client's request before we close
constexpr int listen_backlog = 128;
constexpr int accept_pause_ms = 100;      // out of descriptors: try again after this

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// True when fd has one of events within timeout_ms (or a hang-up or error, which the next
// read or write will report).
bool wait_fd(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = poll(&p, 1, timeout_ms);
    if (r > 0) return true;
    if (r == 0 || errno != EINTR) return false;
  }
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                     : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  char host[NI_MAXHOST] = "", serv[NI_MAXSERV] = "";
  if (r == 0 && getnameinfo(reinterpret_cast<sockaddr*>(&a), len, host, sizeof host, serv, sizeof serv,
                            NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(serv);
  }
}

const ServeLimits& limits();

// One client's socket as cpp-httplib reads and writes it: reads are buffered, bounded by the
// head limit and the request's deadline; writes wait at most write_wait_ms for room.
class ServeStream final : public httplib::Stream {
 public:
  explicit ServeStream(int fd) : fd_(fd) {}

  void new_request() {
    head_bytes_ = 0;
    deadline_ms_ = now_ms() + limits().head_deadline_ms;
  }
  bool buffered() const { return pos_ < len_; }

  bool is_readable() const override { return buffered() || wait_fd(fd_, POLLIN, limits().read_wait_ms); }
  bool is_writable() const override { return wait_fd(fd_, POLLOUT, limits().write_wait_ms); }

  ssize_t read(char* ptr, size_t size) override {
    if (broken_) return -1;
    if (!buffered()) {
      // Past the limit the head simply ends: an over-long request line is then answered 414,
      // too many header bytes 400, by cpp-httplib's own checks.
      if (head_bytes_ >= serve_head_max_bytes) return 0;
      for (;;) {
        const int64_t left = deadline_ms_ - now_ms();
        if (left <= 0) return -1;
        const int wait = limits().read_wait_ms;
        if (!wait_fd(fd_, POLLIN, static_cast<int>(left < wait ? left : wait))) return -1;
        const size_t room = static_cast<size_t>(serve_head_max_bytes - head_bytes_);
        const ssize_t n = recv(fd_, buf_, room < sizeof buf_ ? room : sizeof buf_, 0);
        if (n == 0) return 0;
        if (n > 0) {
          head_bytes_ += static_cast<int>(n);
          pos_ = 0;
          len_ = static_cast<size_t>(n);
          break;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      }
    }
    const size_t n = size < len_ - pos_ ? size : len_ - pos_;
    std::memcpy(ptr, buf_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  // A failed write ends the connection: cpp-httplib does not check every write's result, and
  // a client that takes nothing must not cost a time-out for each request it has queued.
  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size && !broken_) {
      const ssize_t n = send(fd_, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!wait_fd(fd_, POLLOUT, limits().write_wait_ms)) broken_ = true;
      } else {
        broken_ = true;
      }
    }
    return broken_ ? -1 : static_cast<ssize_t>(size);
  }
  bool broken() const { return broken_; }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  int fd_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
  int head_bytes_ = 0;
  int64_t deadline_ms_ = 0;
  bool broken_ = false;
};

// cpp-httplib's server with its request step opened to our connection loop.
class ServeHttp final : public httplib::Server {
 public:
  bool serve_request(httplib::Stream& stream, bool last, bool& closed) {
    return process_request(stream, last, closed, nullptr);
  }
  // Streamed responses run while this is set (the library asks it between chunks).
  void set_listening(int fd) { svr_sock_ = fd; }
};

struct Worker {
  pthread_t thread{};
  int fd = -1;  // the connection it serves
};

struct ServeServer {
  ServeHttp* http = nullptr;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  int port = 0;
  pthread_t accept_thread{};
  bool accepting = false;  // accept_thread runs
  Worker workers[serve_max_clients];
  int worker_count = 0;
  std::mutex lock;
  std::condition_variable work;
  int queue[serve_max_clients] = {};  // accepted, waiting for a worker
  int queued = 0;
  int connections = 0;                // queued or being served
  bool stopping = false;
  std::string refusal;                // the whole 503 response
  ServeLimits limits;
};
// Never destroyed: the process may end (a signal, pc_exit) while its threads still wait on
// this record's mutex and condition, and destroying a condition with waiters never returns.
ServeServer& server = *new ServeServer;

const ServeLimits& limits() { return server.limits; }

thread_local struct {
  int fd = -1;
  bool close_after = false;
} connection;

// What the page may do: run its own script and style (named by their hashes), show pictures
// it made itself, and talk to this server; nothing else, and no one may frame it.
std::string content_security_policy() {
  auto hash_of = [](const char* open, const char* close) {
    const char* page = serve_page_html;
    const char* start = std::strstr(page, open);
    const char* end = start ? std::strstr(start, close) : nullptr;
    if (!end) {
      std::fprintf(stderr, "rz31grab: the page has no %s element\n", open);
      std::abort();
    }
    start += std::strlen(open);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    EVP_Digest(start, static_cast<size_t>(end - start), digest, &digest_len, EVP_sha256(), nullptr);
    unsigned char b64[2 * EVP_MAX_MD_SIZE];
    EVP_EncodeBlock(b64, digest, static_cast<int>(digest_len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
  };
  return "default-src 'none'; script-src " + hash_of("<script>", "</script>") + "; style-src " +
         hash_of("<style>", "</style>") +
         "; img-src 'self' blob: data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'";
}

httplib::Headers security_headers(const std::string& csp) {
  return {{"X-Content-Type-Options", "nosniff"},
          {"Content-Security-Policy", csp},
          {"Referrer-Policy", "no-referrer"}};
}

void refusal_make(const std::string& csp) {
  const std::string body = "busy: rz31grab serves 64 clients at once; try again in a moment\n";
  server.refusal = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n";
  for (const auto& h : security_headers(csp)) server.refusal += h.first + ": " + h.second + "\r\n";
  server.refusal += "Retry-After: 1\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body;
}

// Reads what the client still sends, a little while, so that closing does not reset the
// connection before our last response reached it.
void linger_close(int fd) {
  shutdown(fd, SHUT_WR);
  char sink[4096];
  int total = 0;
  const int64_t until = now_ms() + linger_ms;
  while (total < linger_max_bytes) {
    const int64_t left = until - now_ms();
    if (left <= 0 || !wait_fd(fd, POLLIN, static_cast<int>(left))) break;
    const ssize_t n = recv(fd, sink, sizeof sink, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) total += static_cast<int>(n);
  }
  close(fd);
}

void serve_connection(int fd) {
  ServeStream stream(fd);
  connection.fd = fd;
  for (int served = 0; served < keep_alive_requests; ++served) {
    if (!stream.buffered() && !wait_fd(fd, POLLIN, server.limits.keep_alive_ms)) break;
    if (serve_snapshot_stopping()) break;
    stream.new_request();
    connection.close_after = false;
    bool closed = false;
    const bool ok = server.http->serve_request(stream, served + 1 == keep_alive_requests, closed);
    if (!ok || closed || connection.close_after || stream.broken()) break;
  }
  connection.fd = -1;
}

void* worker_main(void* arg) {
  Worker* self = static_cast<Worker*>(arg);
  for (;;) {
    int fd = -1;
    {
      std::unique_lock<std::mutex> hold(server.lock);
      server.work.wait(hold, [] { return server.stopping || server.queued > 0; });
      if (server.queued == 0) return nullptr;  // stopping, nothing left
      fd = server.queue[0];
      std::memmove(server.queue, server.queue + 1, sizeof(int) * static_cast<size_t>(--server.queued));
      self->fd = fd;
      if (server.stopping) shutdown(fd, SHUT_RDWR);
    }
    serve_connection(fd);
    {
      std::lock_guard<std::mutex> hold(server.lock);
      self->fd = -1;
      --server.connections;
    }
    linger_close(fd);
  }
}

struct Refused {
  int fd = -1;
  int64_t until_ms = 0;
};

// Answers a connection past the limit: 503 once its request is in (or at once, when the
// client was quick), then closes. Never blocks: the socket is non-blocking and the answer fits
// in its buffer.
void refuse(Refused* r, bool readable) {
  if (readable) {
    char sink[4096];
    while (recv(r->fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    const ssize_t sent = send(r->fd, server.refusal.data(), server.refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;
    shutdown(r->fd, SHUT_WR);
  }
  close(r->fd);
  r->fd = -1;
}

void accept_one(Refused* refused, int* refused_count) {
  const int fd = accept4(server.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      pollfd nap{server.wake[0], POLLIN, 0};
      poll(&nap, 1, accept_pause_ms);
    }
    return;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // events go out at once
  {
    std::lock_guard<std::mutex> hold(server.lock);
    if (server.connections < serve_max_clients) {
      ++server.connections;
      server.queue[server.queued++] = fd;
      server.work.notify_one();
      return;
    }
  }
  if (*refused_count == refused_max) {
    close(fd);
    return;
  }
  refused[(*refused_count)++] = Refused{fd, now_ms() + refused_wait_ms};
}

void* accept_main(void*) {
  Refused refused[refused_max];
  int refused_count = 0;
  for (;;) {
    pollfd p[2 + refused_max];
    p[0] = {server.listen_fd, POLLIN, 0};
    p[1] = {server.wake[0], POLLIN, 0};
    int timeout = -1;
    const int64_t now = now_ms();
    for (int i = 0; i < refused_count; ++i) {
      p[2 + i] = {refused[i].fd, POLLIN, 0};
      const int left = refused[i].until_ms > now ? static_cast<int>(refused[i].until_ms - now) : 0;
      if (timeout < 0 || left < timeout) timeout = left;
    }
    if (poll(p, static_cast<nfds_t>(2 + refused_count), timeout) < 0 && errno != EINTR) break;
    if (p[1].revents) break;
    const int64_t after = now_ms();
    int kept = 0;
    for (int i = 0; i < refused_count; ++i) {
      if (p[2 + i].revents || refused[i].until_ms <= after)
        refuse(&refused[i], p[2 + i].revents != 0);
      else
        refused[kept++] = refused[i];
    }
    refused_count = kept;
    if (p[0].revents & POLLIN) accept_one(refused, &refused_count);
  }
  for (int i = 0; i < refused_count; ++i) close(refused[i].fd);
  return nullptr;
}

// The server's threads take no signals: they stay with the capture loop, whose waits they end.
bool start_thread(pthread_t* thread, void* (*fn)(void*), void* arg) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  const bool ok = pthread_create(thread, nullptr, fn, arg) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

int listen_on(const ServeAddress& a, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* list = nullptr;
  const std::string port = std::to_string(a.port);
  const int gai = getaddrinfo(a.host.c_str(), port.c_str(), &hints, &list);
  if (gai != 0) {
    *why = a.host + ": " + gai_strerror(gai);
    return -1;
  }
  const int fd = socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd < 0 || bind(fd, list->ai_addr, list->ai_addrlen) != 0 || listen(fd, listen_backlog) != 0) {
    *why = a.host + " port " + port + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    freeaddrinfo(list);
    return -1;
  }
  freeaddrinfo(list);
  return fd;
}

}  // namespace

int serve_connection_fd() { return connection.fd; }
void serve_connection_close_after() { connection.close_after = true; }

int serve_start(const ServeConfig& config, std::string* why) {
  if (server.http) {
    *why = "already serving";
    return -1;
  }
  server.listen_fd = listen_on(config.address, why);
  if (server.listen_fd < 0) return -1;
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(server.listen_fd, reinterpret_cast<sockaddr*>(&bound), &len);
  server.port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  if (pipe2(server.wake, O_CLOEXEC) != 0) {
    *why = std::string("pipe: ") + std::strerror(errno);
    close(server.listen_fd);
    server.listen_fd = -1;
    return -1;
  }
  serve_snapshot_reset();
  server.limits = config.limits;
  const std::string csp = content_security_policy();
  refusal_make(csp);
  server.stopping = false;
  server.queued = server.connections = 0;
  server.http = new ServeHttp;
  server.http->set_default_headers(security_headers(csp));
  server.http->set_payload_max_length(0);  // nothing here takes a body
  serve_routes_install(server.http, config);
  server.http->set_listening(server.listen_fd);
  for (Worker& w : server.workers) {
    if (!start_thread(&w.thread, worker_main, &w)) break;
    ++server.worker_count;
  }
  server.accepting = server.worker_count == serve_max_clients &&
                     start_thread(&server.accept_thread, accept_main, nullptr);
  if (!server.accepting) {
    *why = "cannot start the server's threads";
    serve_stop();
    return -1;
  }
  return 0;
}

int serve_bound_port() { return server.port; }

void serve_publish(const ServeFrame& frame) {
  if (server.http) serve_snapshot_publish(frame);
}

void serve_stop() {
  if (!server.http) return;
  serve_snapshot_wake_all();
  server.http->set_listening(INVALID_SOCKET);
  if (server.accepting) {
    const char wake = 1;
    if (write(server.wake[1], &wake, 1) != 1) std::abort();
    pthread_join(server.accept_thread, nullptr);
    server.accepting = false;
  }
  {
    std::lock_guard<std::mutex> hold(server.lock);
    server.stopping = true;
    for (int i = 0; i < server.worker_count; ++i)
      if (server.workers[i].fd >= 0) shutdown(server.workers[i].fd, SHUT_RDWR);
    for (int i = 0; i < server.queued; ++i) shutdown(server.queue[i], SHUT_RDWR);
  }
  server.work.notify_all();
  for (int i = 0; i < server.worker_count; ++i) pthread_join(server.workers[i].thread, nullptr);
  server.worker_count = 0;
  close(server.listen_fd);
  close(server.wake[0]);
  close(server.wake[1]);
  server.listen_fd = server.wake[0] = server.wake[1] = -1;
  delete server.http;
  server.http = nullptr;
  serve_snapshot_reset();
}
