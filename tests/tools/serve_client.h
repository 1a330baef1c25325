// A plain TCP client for the web server's tests: the request goes out byte for byte as the
// test wrote it (no client library tidies a path or a method), and the answer is read with a
// deadline, so a server that hangs fails the test instead of stopping it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

inline int64_t client_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A connected socket to 127.0.0.1:port, or -1; receive_buffer_bytes makes a client that
// takes its answers slowly.
inline int client_connect(int port, int receive_buffer_bytes = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && receive_buffer_bytes)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

inline bool client_send(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads into *got until done(*got) holds, the peer closes, or the deadline passes. True when
// done held or the peer closed.
template <class Done>
bool client_read(int fd, std::string* got, int timeout_ms, Done done) {
  const int64_t until = client_now_ms() + timeout_ms;
  char buf[65536];
  while (!done(*got)) {
    const int64_t left = until - client_now_ms();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;  // closed (or reset)
    got->append(buf, static_cast<size_t>(n));
  }
  return true;
}

struct ClientReply {
  bool answered = false;  // the peer closed or the reply was complete before the deadline
  int status = 0;         // 0: no status line came
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string raw;

  std::string header(const std::string& lower_case_name) const {
    const auto h = headers.find(lower_case_name);
    return h == headers.end() ? "" : h->second;
  }
};

// A chunked body's data, its chunks joined; a cut chunk gives what came of it.
inline std::string client_dechunk(const std::string& chunked) {
  std::string out;
  size_t at = 0;
  while (at < chunked.size()) {
    const size_t eol = chunked.find("\r\n", at);
    if (eol == std::string::npos) break;
    const size_t n = std::strtoul(chunked.c_str() + at, nullptr, 16);
    if (n == 0) break;
    out.append(chunked, eol + 2, n);
    at = eol + 2 + n + 2;
  }
  return out;
}

inline ClientReply client_parse(const std::string& raw) {
  ClientReply r;
  r.raw = raw;
  const size_t end = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || end == std::string::npos) return r;
  r.status = std::atoi(raw.c_str() + 9);
  size_t line = raw.find("\r\n") + 2;
  while (line < end) {
    const size_t eol = raw.find("\r\n", line);
    const size_t colon = raw.find(':', line);
    if (colon < eol) {
      std::string name = raw.substr(line, colon - line);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t v = colon + 1;
      while (v < eol && raw[v] == ' ') ++v;
      r.headers[name] = raw.substr(v, eol - v);
    }
    line = eol + 2;
  }
  r.body = raw.substr(end + 4);
  return r;
}

// One request on its own connection (the test writes "Connection: close" when it wants the
// server to end it), read until the server closes.
inline ClientReply client_exchange(int port, const std::string& request, int timeout_ms = 5000) {
  const int fd = client_connect(port);
  if (fd < 0) return {};
  std::string got;
  bool answered = false;
  if (client_send(fd, request))
    answered = client_read(fd, &got, timeout_ms, [](const std::string&) { return false; });
  close(fd);
  ClientReply r = client_parse(got);
  r.answered = answered;
  return r;
}

inline ClientReply client_get(int port, const std::string& target, const std::string& method = "GET",
                              const std::string& extra_headers = "") {
  return client_exchange(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers +
                                   "Connection: close\r\n\r\n");
}

// Drops a connection in one of four ways, by way % 4: gone before a word, after half a request,
// after a whole request without waiting for the answer, and an event stream reset. Closes fd.
inline void client_drop(int fd, int way) {
  switch (way % 4) {
    case 1: client_send(fd, "GET /latest.png?sca"); break;
    case 2: client_send(fd, "GET /latest.png?scale=8 HTTP/1.1\r\nHost: x\r\n\r\n"); break;
    case 3: {
      client_send(fd, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
      const linger reset{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      break;
    }
  }
  close(fd);
}
