// Servers for the tests of lines over the network, all on free loopback ports: Debian's
// ser2net with a configuration of the test's own, and stand-ins run on a thread of the test
// (one that reports the modem lines in front of a pty, and whatever a test makes of StandIn).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

template <typename F>
inline bool net_poll_until(int timeout_ms, F done) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The address 127.0.0.1:port.
inline sockaddr_in loopback(int port = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// The port a socket is bound to.
inline int bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Ports on 127.0.0.1 that nothing listens on just now, each different.
inline std::vector<int> free_ports(int n) {
  std::vector<int> fds, ports;
  for (int i = 0; i < n; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback();
    bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    fds.push_back(fd);
    ports.push_back(bound_port(fd));
  }
  for (int fd : fds) close(fd);
  return ports;
}

inline int free_port() { return free_ports(1)[0]; }

// Whether a socket listens on the port of 127.0.0.1, read from the kernel's table rather than
// by connecting: a connection to ser2net's raw port opens the device and sets its speed.
inline bool listening(int port) {
  std::ifstream table("/proc/net/tcp");
  char want[32];
  std::snprintf(want, sizeof want, "0100007F:%04X", static_cast<unsigned>(port));
  std::string slot, local, remote, state;
  std::getline(table, slot);  // the column names
  while (table >> slot >> local >> remote >> state) {
    if (local == want && state == "0A") return true;  // TCP_LISTEN
    std::getline(table, slot);
  }
  return false;
}

// Whether this system has the IPv6 loopback address.
inline bool ipv6_loopback() {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// Debian's ser2net with a configuration of the test's own: RFC 2217 on one port (opening the
// pty at 1200 baud), raw TCP on another, RFC 2217 on [::1] too where the system has it.
struct Ser2net {
  std::string dir, pty;
  std::vector<int> ports = free_ports(3);
  int rfc2217_port = ports[0], tcp_port = ports[1];
  int ipv6_port = ipv6_loopback() ? ports[2] : 0;  // RFC 2217 on [::1], where the system has it
  pid_t pid = -1;
  Ser2net(const std::string& dir, const std::string& pty) : dir(dir), pty(pty) { start(); }
  // ser2net lets go of the device a little after its client left: a line has one user.
  bool holds_pty() const {
    for (int fd = 0; fd < 64; ++fd) {
      char link[64], target[256] = {};
      std::snprintf(link, sizeof link, "/proc/%d/fd/%d", pid, fd);
      const ssize_t n = readlink(link, target, sizeof target - 1);
      if (n > 0 && pty == target) return true;
    }
    return false;
  }
  bool let_go() const {
    return net_poll_until(5000, [&] { return !holds_pty(); });
  }
  ~Ser2net() { stop(); }
  void start() {
    const std::string conf = dir + "/ser2net.yaml";
    std::ofstream(conf) << "connection: &rfc2217\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217_port << "\n"
                        << "  connector: serialdev," << pty << ",1200n81,local\n"
                        << "connection: &raw\n"
                        << "  accepter: tcp,127.0.0.1," << tcp_port << "\n"
                        << "  connector: serialdev," << pty << ",9600n81,local\n";
    if (ipv6_port)
      std::ofstream(conf, std::ios::app) << "connection: &ipv6\n"
                                         << "  accepter: telnet(rfc2217),tcp,::1," << ipv6_port << "\n"
                                         << "  connector: serialdev," << pty << ",1200n81,local\n";
    pid = fork();
    if (pid == 0) {
      const int log = open((dir + "/ser2net.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(log, 1);
      dup2(log, 2);
      execl("/usr/sbin/ser2net", "ser2net", "-n", "-u", "-c", conf.c_str(), "-P",
            (dir + "/ser2net.pid").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    net_poll_until(5000, [&] { return listening(rfc2217_port) && listening(tcp_port); });
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

// A server on a free loopback port, one connection at a time, each served by behave(fd) on a
// thread of its own until the test ends.
struct StandIn {
  int port = 0;
  int listen_fd = -1;
  std::atomic<bool> stop{false};
  std::thread thread;
  template <typename F>
  explicit StandIn(F behave, int backlog = 4) {
    listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listen_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = loopback();
    bind(listen_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    port = bound_port(listen_fd);
    listen(listen_fd, backlog);
    thread = std::thread([this, behave] {
      while (!stop) {
        pollfd p{listen_fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept(listen_fd, nullptr, nullptr);
        if (fd < 0) continue;
        behave(fd, stop);
        close(fd);
      }
    });
  }
  ~StandIn() {
    stop = true;
    thread.join();
    close(listen_fd);
  }
};

// Waits up to ms for the client's bytes; what came, or "" when the client left.
inline bool read_some(int fd, std::string* got, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return true;
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  got->append(buf, static_cast<size_t>(n));
  return true;
}

inline void send_all(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

inline std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// An RFC 2217 server in front of a pty, reporting the modem state the test sets: it agrees to
// every option the client asks for, answers each COM-PORT-OPTION command (and keeps them, as
// "code value..." in decimal), relays the data.
struct ModemServer {
  std::string pty;
  std::atomic<int> modem{0x02};  // DSR off, just now
  std::mutex lock;
  std::vector<std::string> commands;  // what the clients asked for, in order
  std::unique_ptr<StandIn> server;
  std::vector<std::string> asked() {
    std::lock_guard<std::mutex> hold(lock);
    return commands;
  }
  explicit ModemServer(const std::string& pty) : pty(pty) {
    server = std::make_unique<StandIn>([this](int fd, std::atomic<bool>& stop) { serve(fd, stop); });
  }
  void serve(int fd, std::atomic<bool>& stop) {
    const int line = open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    tcgetattr(line, &t);
    cfmakeraw(&t);
    tcsetattr(line, TCSANOW, &t);
    send_all(fd, bytes({255, 253, 44, 255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3}));
    int reported = -1;
    int state = 0;  // of the client's telnet stream: 0 data, 1 after IAC, 2 option, 3 SB, 4 SB IAC
    std::string sb;
    while (!stop) {
      if (modem != reported) {
        reported = modem;
        std::string notify = bytes({255, 250, 44, 107, reported, 255, 240});
        send_all(fd, notify);
      }
      pollfd p[2] = {{fd, POLLIN, 0}, {line, POLLIN, 0}};
      if (poll(p, 2, 20) <= 0) continue;
      char buf[512];
      if (p[1].revents & POLLIN) {
        const ssize_t n = read(line, buf, sizeof buf);
        std::string out;
        for (ssize_t i = 0; i < n; ++i) {
          out += buf[i];
          if (static_cast<uint8_t>(buf[i]) == 255) out += buf[i];
        }
        send_all(fd, out);
      }
      if (!(p[0].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      std::string data;
      for (ssize_t i = 0; i < n; ++i) {
        const uint8_t c = static_cast<uint8_t>(buf[i]);
        if (state == 0) {
          if (c == 255)
            state = 1;
          else
            data += static_cast<char>(c);
        } else if (state == 1) {
          state = c == 255   ? (data += static_cast<char>(c), 0)
                  : c == 250 ? (sb.clear(), 3)
                  : c >= 251 ? 2
                             : 0;
        } else if (state == 2) {
          state = 0;
        } else if (state == 3) {
          if (c == 255)
            state = 4;
          else
            sb += static_cast<char>(c);
        } else if (c == 240) {  // IAC SE: answer the command with its code + 100
          state = 0;
          if (sb.size() >= 2 && static_cast<uint8_t>(sb[0]) == 44) {
            std::string words;
            for (size_t k = 1; k < sb.size(); ++k)
              words += (k > 1 ? " " : "") + std::to_string(static_cast<uint8_t>(sb[k]));
            {
              std::lock_guard<std::mutex> hold(lock);
              commands.push_back(words);
            }
            send_all(fd, bytes({255, 250, 44}) + static_cast<char>(sb[1] + 100) + sb.substr(2) +
                             bytes({255, 240}));
          }
        } else {
          sb += static_cast<char>(c);
          state = 3;
        }
      }
      if (!data.empty()) (void)!write(line, data.data(), data.size());
    }
    close(line);
  }
};

// A port whose connections are never answered: a listener that accepts nothing, its backlog
// filled, so the kernel lets a new connection's handshake go unanswered.
struct Unanswered {
  StandIn full{[](int, std::atomic<bool>& stop) {
                 while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
               },
               0};
  int port = full.port;
  std::vector<int> fillers;
  Unanswered() {
    for (int i = 0; i < 4; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      const sockaddr_in a = loopback(port);
      connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
      fillers.push_back(fd);
    }
  }
  ~Unanswered() {
    for (int fd : fillers) close(fd);
  }
};

// A host name no lookup can find, refused before any query leaves the machine (a label
// longer than 63 characters).
inline std::string unresolvable_host() { return std::string(64, 'a') + ".example"; }
