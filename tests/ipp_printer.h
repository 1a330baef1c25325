// An IPP Everywhere printer of a test's own: ippeveprinter on a free port of this machine,
// keeping each job's document (-k) in a private folder, offering the document formats the
// test names, and done with each job at once (its print command is true). DNS-SD, which ippeveprinter insists
// on, comes from a stand-in library preloaded into it that accepts every registration and announces nothing.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "cups_server.h"
#include "fixtures.h"
#include "host_files.h"

class IppPrinter {
 public:
  // 0, or -1 with why when it would not start. formats: a list for -f ("image/png,...").
  int start(const std::string& formats, const char* dnssd_stand_in, std::string* why) {
    if (root_.empty()) return fail(why, "mkdtemp");
    mkdir((root_ + "/keys").c_str(), 0700);  // its TLS certificate, never the system's
    port_ = free_port();
    if (port_ <= 0) return fail(why, "no free port");
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      setenv("LD_PRELOAD", dnssd_stand_in, 1);
      freopen((root_ + "/log").c_str(), "w", stderr);
      freopen("/dev/null", "w", stdout);
      const std::string port = std::to_string(port_), keys = root_ + "/keys";
      execl("/usr/sbin/ippeveprinter", "ippeveprinter", "-r", "off", "-k", "-d", root_.c_str(), "-K",
            keys.c_str(), "-p", port.c_str(), "-n", "localhost", "-f", formats.c_str(), "-c", "/bin/true",
            "DORVAS test", nullptr);
      _exit(127);
    }
    const bool up = poll_until([&] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      http_t* http =
          httpConnect2("localhost", port_, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1, 500, nullptr);
      if (!http) return false;
      httpClose(http);
      return true;
    });
    if (!up || pid_ <= 0)
      return fail(why, "ippeveprinter would not start; its log:\n" + get_file(root_ + "/log"));
    return 0;
  }

  ~IppPrinter() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  const std::string& root() const { return root_; }
  std::string uri(const char* scheme = "ipp") const {
    return std::string(scheme) + "://localhost:" + std::to_string(port_) + "/ipp/print";
  }

  // The documents kept so far (files named after their job; the print command's output,
  // .prn, left out), in job order.
  std::vector<std::string> documents() const {
    std::vector<std::pair<int, std::string>> found;
    for (const std::string& name : listing(root_)) {
      const int id = std::atoi(name.c_str());
      const bool output = name.size() > 4 && name.compare(name.size() - 4, 4, ".prn") == 0;
      if (id > 0 && !output) found.emplace_back(id, root_ + "/" + name);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto& f : found) paths.push_back(f.second);
    return paths;
  }

 private:
  static int fail(std::string* why, const std::string& what) {
    *why = what;
    return -1;
  }
  // A port nobody listens on now: the kernel's pick for a socket bound to port 0.
  static int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(s);
    return port;
  }

  const HostTempDir dir_{"dorvas-ipp"};
  const std::string root_ = dir_.path;
  int port_ = 0;
  pid_t pid_ = -1;
};
