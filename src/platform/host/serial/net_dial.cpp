// The way to a network line's server: a name lookup outside the PC, then a non-blocking connect.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/serial/net_line.h"

namespace {

// What the lookup thread answers: the EAI code and the addresses, in one message.
struct LookupReply {
  int eai = 0;
  int count = 0;
  NetDial::Address addresses[sizeof NetDial::addresses / sizeof NetDial::addresses[0]];
};

// Holds copies of the host and port, so the thread never reads the caller's NetAddress. Once the
// thread runs, it owns the job and answer_fd and releases both.
struct LookupJob {
  char host[sizeof NetAddress::host] = {};
  char port[sizeof NetAddress::port] = {};
  int answer_fd = -1;
};

void* look_up(void* arg) {
  LookupJob* job = static_cast<LookupJob*>(arg);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  static_assert(sizeof(LookupReply) < 4096, "one datagram of the socket pair");
  LookupReply reply;
  reply.eai = getaddrinfo(job->host, job->port, &hints, &found);
  for (addrinfo* a = reply.eai == 0 ? found : nullptr; a; a = a->ai_next) {
    // Addresses beyond the array are dropped; those kept stay in getaddrinfo's order, which is the
    // order they are tried in.
    if (reply.count == static_cast<int>(sizeof reply.addresses / sizeof reply.addresses[0])) break;
    if (a->ai_addrlen > sizeof reply.addresses[0].bytes) continue;
    std::memcpy(reply.addresses[reply.count].bytes, a->ai_addr, a->ai_addrlen);
    reply.addresses[reply.count++].len = static_cast<uint32_t>(a->ai_addrlen);
  }
  if (found) freeaddrinfo(found);
  // The dial may have been given up on: then nobody reads, and the send fails quietly.
  (void)send(job->answer_fd, &reply, sizeof reply, MSG_NOSIGNAL | MSG_DONTWAIT);
  // A message already sent stays readable after this close. If none was sent, the reader gets end
  // of file instead of waiting for its deadline.
  close(job->answer_fd);
  delete job;
  return nullptr;
}

// Ends the dial for good: the descriptor is closed first, then trouble is set, which makes every
// later net_dial_step return -1. d->error is left as the failing step set it.
void fail(NetDial* d, NetTrouble trouble, const char* why) {
  net_dial_cancel(d);
  d->trouble = trouble;
  std::snprintf(d->why, sizeof d->why, "%s", why);
}

// Tries the next address; 0 under way, -1 when none is left.
int connect_next(NetDial* d, uint64_t now_ns) {
  while (d->next_address < d->address_count) {
    // The index moves on before the attempt, so an address that fails is not tried again.
    const NetDial::Address& a = d->addresses[d->next_address++];
    const int family = reinterpret_cast<const sockaddr*>(a.bytes)->sa_family;
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      d->error = errno;
      continue;
    }
    // The line's bytes go out as they come: a request is a few bytes.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A connect that succeeds at once takes the same path as one in progress: the socket is then
    // already writable and the next step reports it. Each address gets a full timeout of its own.
    if (connect(fd, reinterpret_cast<const sockaddr*>(a.bytes), a.len) == 0 || errno == EINPROGRESS) {
      d->fd = fd;
      d->events = POLLOUT;
      d->deadline_ns = now_ns + net_connect_timeout_ns;
      return 0;
    }
    d->error = errno;
    close(fd);
  }
  return -1;
}

// Only the last address's error decides the trouble: if the first refuses and the second times
// out, the result is no_answer.
int connect_failed(NetDial* d) {
  char why[160];
  std::snprintf(why, sizeof why, "%s", std::strerror(d->error));
  const NetTrouble t = d->error == ECONNREFUSED ? NetTrouble::refused
                       : d->error == ETIMEDOUT  ? NetTrouble::no_answer
                                                : NetTrouble::other;
  fail(d, t, why);
  return -1;
}

uint64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

// Starts the lookup on a detached thread, because getaddrinfo blocks, and returns at once.
// Afterwards either trouble is set, or fd, events and deadline_ns say what to wait for. The cancel
// comes before the reset, which would otherwise lose an open descriptor of an earlier dial.
void net_dial_start(NetDial* d, const NetAddress& a, uint64_t now_ns) {
  net_dial_cancel(d);
  *d = {};
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    d->error = errno;
    fail(d, NetTrouble::other, std::strerror(errno));
    return;
  }
  LookupJob* job = new LookupJob;
  std::memcpy(job->host, a.host, sizeof job->host);
  std::memcpy(job->port, a.port, sizeof job->port);
  job->answer_fd = pair[1];
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The thread takes no signals: they are the PC's, noted by the main flow of control.
  sigset_t all, was;
  sigfillset(&all);
  // A new thread inherits the mask in force at its creation, so signals are blocked before
  // pthread_create and the old mask returns right after it.
  pthread_sigmask(SIG_SETMASK, &all, &was);
  const int err = pthread_create(&thread, &attr, look_up, job);
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    // No thread exists to take over the job and its end of the pair, so both are released here.
    delete job;
    close(pair[0]);
    close(pair[1]);
    fail(d, NetTrouble::other, std::strerror(err));
    return;
  }
  d->fd = pair[0];
  d->events = POLLIN;
  d->looking_up = true;
  d->deadline_ns = now_ns + net_lookup_timeout_ns;
}

// Moves the dial on without blocking. 0 means keep waiting, but fd, events and deadline_ns may
// have changed, so the caller must read them again; 1 means d->fd is connected; -1 means the dial
// failed or none is under way.
int net_dial_step(NetDial* d, uint64_t now_ns) {
  if (d->trouble != NetTrouble::none) return -1;
  if (d->fd < 0) return -1;
  if (d->looking_up) {
    LookupReply reply;
    const ssize_t n = recv(d->fd, &reply, sizeof reply, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    close(d->fd);
    // Cleared at once, since fail cancels the dial and would close the same number a second time.
    d->fd = -1;
    d->looking_up = false;
    if (n != static_cast<ssize_t>(sizeof reply)) {
      fail(d, NetTrouble::other, "the name lookup ended without an answer");
      return -1;
    }
    if (reply.eai != 0 || reply.count == 0) {
      d->error = reply.eai;
      fail(d, NetTrouble::unresolved, reply.eai ? gai_strerror(reply.eai) : "no address");
      return -1;
    }
    d->address_count = reply.count;
    std::memcpy(d->addresses, reply.addresses, sizeof reply.addresses);
    // The lookup's descriptor is gone; on 0, d->fd is now a connecting socket that waits for
    // POLLOUT.
    return connect_next(d, now_ns) == 0 ? 0 : connect_failed(d);
  }
  int err = 0;
  socklen_t len = sizeof err;
  // SO_ERROR is 0 both for a finished connect and for one still in progress; the zero-timeout poll
  // below tells them apart by whether the socket is writable.
  if (getsockopt(d->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == 0) {
    pollfd p{d->fd, POLLOUT, 0};
    if (poll(&p, 1, 0) == 0) return 0;  // not yet
    d->events = 0;
    // The socket stays in d->fd until the caller takes it and sets the field to -1; otherwise the
    // next cancel closes it.
    return 1;
  }
  d->error = err;
  close(d->fd);
  d->fd = -1;
  return connect_next(d, now_ns) == 0 ? 0 : connect_failed(d);
}

// Called once the caller has seen the deadline pass; the time is not checked here. It ends the
// whole dial, even with addresses left to try. The lookup flag is saved first because fail clears
// it, and it picks both the wording and the trouble.
void net_dial_expire(NetDial* d) {
  if (d->trouble != NetTrouble::none) return;
  const bool lookup = d->looking_up;
  char why[160];
  std::snprintf(why, sizeof why, "%s within %llu s",
                lookup ? "no answer to the name lookup" : "no connection",
                static_cast<unsigned long long>((lookup ? net_lookup_timeout_ns : net_connect_timeout_ns) /
                                                1000000000ull));
  fail(d, lookup ? NetTrouble::unresolved : NetTrouble::no_answer, why);
}

// Can be repeated, as a closed descriptor is marked -1. It does not stop a lookup thread, which
// finishes by itself and finds its reader gone. Trouble, error and the addresses are kept.
void net_dial_cancel(NetDial* d) {
  if (d->fd >= 0) close(d->fd);
  d->fd = -1;
  d->events = 0;
  d->looking_up = false;
}

// Runs the same steps as a watched dial, with its own poll loop. On 0 the caller owns *fd, which
// is still non-blocking; on -1 *fd is untouched and d holds the trouble.
int net_connect_blocking(const NetAddress& a, int* fd, NetDial* d) {
  net_dial_start(d, a, monotonic_ns());
  for (;;) {
    if (d->trouble != NetTrouble::none) return -1;
    const uint64_t now = monotonic_ns();
    if (now >= d->deadline_ns) {
      net_dial_expire(d);
      return -1;
    }
    pollfd p{d->fd, d->events, 0};
    // Rounded up so that the last fraction of a millisecond does not become a busy loop of zero
    // timeouts: 400000 ns left gives 1 ms, 2500000 ns gives 3 ms.
    const int ms = static_cast<int>((d->deadline_ns - now) / 1000000 + 1);
    if (poll(&p, 1, ms) < 0 && errno != EINTR) {
      fail(d, NetTrouble::other, std::strerror(errno));
      return -1;
    }
    const int r = net_dial_step(d, monotonic_ns());
    if (r == 1) {
      *fd = d->fd;
      d->fd = -1;
      return 0;
    }
    if (r < 0) return -1;
  }
}

// Text that includes why sits in one static buffer, so it lasts only until the next call that
// formats a message.
const char* net_trouble_words(NetTrouble trouble, const char* why) {
  static char words[sizeof NetDial::why + 64];
  switch (trouble) {
    case NetTrouble::none: return "";
    case NetTrouble::dropped: return "adapter unplugged (the connection dropped)";
    case NetTrouble::refused: return "connection refused by the server";
    case NetTrouble::unresolved:
      std::snprintf(words, sizeof words, "the host name does not resolve (%s)", why);
      return words;
    case NetTrouble::no_answer:
      std::snprintf(words, sizeof words, "the server does not answer (%s)", why);
      return words;
    case NetTrouble::other: std::snprintf(words, sizeof words, "no connection (%s)", why); return words;
  }
  return "";
}

// Blocks while it makes a real connection, which it closes without sending anything. The wait can
// reach the lookup timeout plus one connect timeout for each address tried.
const char* net_server_note(const NetAddress& a) {
  static NetDial d;
  int fd = -1;
  if (net_connect_blocking(a, &fd, &d) != 0) return net_trouble_words(d.trouble, d.why);
  close(fd);
  return "the server answers";
}
