// Small IPP peers of the tests' own, on a free port of this machine, each failing in one way:
// silent (takes the connection and the request, never answers), slow (answers one byte every
// 2 s), garbage (an HTTP answer whose body is no IPP), cut (answers the status question as a
// good printer, then breaks the connection in the middle of a print's document), and good
// (a printer that takes each print whole and gives a job id). The mode can change while it
// runs; it records the IPP operation of each request it read.
#pragma once

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/serve_client.h"

enum class PeerMode { silent, slow, garbage, cut, good };

class IppStandIn {
 public:
  explicit IppStandIn(PeerMode mode) : mode_(mode) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { serve(); });
  }
  ~IppStandIn() {
    [[maybe_unused]] const ssize_t n = write(stop_[1], "x", 1);
    thread_.join();
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
  }

  std::string uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
  void set_mode(PeerMode mode) { mode_ = mode; }
  // The operations of the requests read so far (0x0B Get-Printer-Attributes, 0x02 Print-Job,
  // 0x0A Get-Jobs), and the documents taken whole.
  std::vector<int> operations() {
    const std::lock_guard<std::mutex> hold(lock_);
    return operations_;
  }
  int documents() const { return documents_; }

 private:
  // Waits for the stop or for fd to be readable within timeout_ms; false on the stop.
  bool wait_readable(int fd, int timeout_ms) {
    pollfd p[2] = {{.fd = fd, .events = POLLIN, .revents = 0},
                   {.fd = stop_[0], .events = POLLIN, .revents = 0}};
    poll(p, 2, timeout_ms);
    return !(p[1].revents & POLLIN);
  }
  bool stopped() {
    pollfd p{.fd = stop_[0], .events = POLLIN, .revents = 0};
    return poll(&p, 1, 0) > 0;
  }

  void serve() {
    std::vector<std::thread> connections;
    for (;;) {
      if (!wait_readable(listener_, -1)) break;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections.emplace_back([this, fd] { converse(fd); });
    }
    for (std::thread& t : connections) t.join();
  }

  // Reads one HTTP request: its headers and its body (by length or chunked), or what came
  // before the mode broke it off. False when the connection ended first.
  bool read_request(int fd, std::string* body, bool cut_document) {
    std::string in;
    size_t head_end = std::string::npos;
    size_t length = 0;
    bool chunked = false;
    for (;;) {
      if (head_end == std::string::npos && (head_end = in.find("\r\n\r\n")) != std::string::npos) {
        const std::string head = in.substr(0, head_end);
        chunked = head.find("chunked") != std::string::npos;
        const size_t at = head.find("Content-Length: ");
        if (at != std::string::npos) length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
      }
      if (head_end != std::string::npos) {
        const std::string rest = in.substr(head_end + 4);
        if (cut_document && rest.size() > 200 && op_of(dechunk_partial(rest)) == IPP_OP_PRINT_JOB) {
          record(IPP_OP_PRINT_JOB);
          return false;  // killed in the middle of the document
        }
        if (!chunked && rest.size() >= length) {
          *body = rest;
          break;
        }
        if (chunked && rest.size() >= 5 && rest.compare(rest.size() - 5, 5, "0\r\n\r\n") == 0) {
          *body = client_dechunk(rest);
          break;
        }
      }
      if (!wait_readable(fd, 10000)) return false;
      char buf[4096];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  static std::string dechunk_partial(const std::string& s) {
    const size_t eol = s.find("\r\n");
    return eol == std::string::npos ? "" : s.substr(eol + 2);
  }
  static int op_of(const std::string& ipp) {
    return ipp.size() < 4 ? 0 : (static_cast<uint8_t>(ipp[2]) << 8) | static_cast<uint8_t>(ipp[3]);
  }
  void record(int op) {
    const std::lock_guard<std::mutex> hold(lock_);
    operations_.push_back(op);
  }

  // A good printer's answer to the request body.
  static std::string answer(const std::string& request, int op) {
    ipp_t* r = ippNew();
    ippSetVersion(r, 2, 0);
    ippSetStatusCode(r, IPP_STATUS_OK);
    ippSetRequestId(r,
                    request.size() >= 8
                        ? (static_cast<uint8_t>(request[4]) << 24 | static_cast<uint8_t>(request[5]) << 16 |
                           static_cast<uint8_t>(request[6]) << 8 | static_cast<uint8_t>(request[7]))
                        : 1);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
    if (op == IPP_OP_GET_PRINTER_ATTRIBUTES) {
      ippAddInteger(r, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
      ippAddBoolean(r, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
      ippAddString(r, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr, "image/png");
    } else if (op == IPP_OP_PRINT_JOB) {
      ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 7);
      ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_PENDING);
    }
    std::string bytes;
    ippWriteIO(
        &bytes,
        [](void* ctx, ipp_uchar_t* data, size_t n) -> ssize_t {
          static_cast<std::string*>(ctx)->append(reinterpret_cast<char*>(data), n);
          return static_cast<ssize_t>(n);
        },
        1, nullptr, r);
    ippDelete(r);
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
           std::to_string(bytes.size()) + "\r\n\r\n" + bytes;
  }

  void converse(int fd) {
    for (;;) {
      const PeerMode mode = mode_;
      std::string body;
      if (!read_request(fd, &body, mode == PeerMode::cut)) break;
      const int op = op_of(body);
      record(op);
      if (mode == PeerMode::silent) {
        while (wait_readable(fd, 100) && !stopped()) {
          char buf[256];
          if (read(fd, buf, sizeof buf) <= 0) break;
        }
        break;
      }
      std::string reply =
          mode == PeerMode::garbage
              ? "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 24\r\n\r\n"
                "this is no IPP at all..."
              : answer(body, op);
      if (mode == PeerMode::slow) {
        for (char c : reply) {
          if (write(fd, &c, 1) != 1 || !wait_readable(stop_[0], 2000) || stopped()) break;
        }
        break;
      }
      if (op == IPP_OP_PRINT_JOB) ++documents_;
      if (write(fd, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
    }
    close(fd);
  }

  std::atomic<PeerMode> mode_;
  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex lock_;
  std::vector<int> operations_;
  std::atomic<int> documents_{0};
};
