// A private CUPS server for the printing tests: its own cupsd started in a temporary folder
// with its own configuration, spool and socket (no TCP port), so nothing of the machine's own
// CUPS is read or touched and parallel tests never meet.
//
// - ServerBin is a folder of links to the system's filters, drivers and backends, plus the
//   backend `keep`: a queue whose device is keep:DIR writes every job's bytes exactly to
//   DIR/job-ID (a file: device accepts jobs and writes nothing).
// - As root cupsd runs its filters and backends as lp (User lp, Group lp), so the folders it
//   writes are lp's and the whole tree can be walked by lp. Run by anyone else it runs them
//   as that user, whose group is made the one that may add and change queues.
// - PreserveJobFiles keeps each job's document in the spool (d<ID>-001), to be read as sent.
// - CUPS_SERVER names the socket for libcups and the admin commands from start to stop.
#pragma once

#include <cups/cups.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "host_files.h"

// Polls until done() or the deadline; false at the deadline.
inline bool poll_until(const std::function<bool()>& done, int timeout_ms = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class CupsServer {
 public:
  // 0, or -1 with why when cupsd would not start.
  int start(std::string* why) {
    if (root_.empty()) return fail(why, "mkdtemp");
    chmod(root_.c_str(), 0755);
    for (const char* d : {"conf", "spool", "cache", "state", "log", "out", "bin", "bin/backend"})
      mkdir((root_ + "/" + d).c_str(), 0755);
    const std::string system_bin = "/usr/lib/cups";
    for (const char* d : {"filter", "daemon", "driver", "cgi-bin", "monitor", "notifier"})
      symlink((system_bin + "/" + d).c_str(), (root_ + "/bin/" + d).c_str());
    for (const std::string& b : listing(system_bin + "/backend"))
      symlink((system_bin + "/backend/" + b).c_str(), (root_ + "/bin/backend/" + b).c_str());
    const std::string keep = root_ + "/bin/backend/keep";
    put_file(keep,
             "#!/bin/sh\n"
             "# keep:DIR - each job's bytes to DIR/job-ID, whole or not at all\n"
             "[ $# -eq 0 ] && { echo 'direct keep \"Unknown\" \"Keeps each job in a folder\"'; exit 0; }\n"
             "dir=${DEVICE_URI#keep:}\n"
             "if [ $# -ge 6 ]; then cat \"$6\"; else cat; fi >\"$dir/.job-$1\" && mv \"$dir/.job-$1\" "
             "\"$dir/job-$1\"\n");
    chmod(keep.c_str(), 0755);

    const bool root = geteuid() == 0;
    std::string identity;  // who cupsd runs its filters as, and who may administer it
    if (!root) {
      const group* own = getgrgid(getegid());
      if (!own) return fail(why, "no name for this process's group");
      identity = std::string("SystemGroup ") + own->gr_name + "\n";
    } else {
      identity = "User lp\nGroup lp\n";
      const passwd* lp = getpwnam("lp");
      const group* lpg = getgrnam("lp");
      if (!lp || !lpg) return fail(why, "no user or group lp");
      for (const char* d : {"spool", "cache", "state", "log", "out"})
        chown((root_ + "/" + d).c_str(), lp->pw_uid, lpg->gr_gid);
    }
    socket_ = root_ + "/cups.sock";
    put_file(root_ + "/cupsd.conf",
             "Listen " + socket_ +
                 "\nLogLevel info\nBrowsing Off\nWebInterface No\nPreserveJobFiles Yes\n"
                 "MaxJobs 0\nJobRetryLimit 0\n"
                 "<Location />\nOrder allow,deny\nAllow all\n</Location>\n");
    put_file(root_ + "/cups-files.conf",
             identity + "ServerRoot " + root_ + "/conf\nServerBin " + root_ + "/bin\nRequestRoot " + root_ +
                 "/spool\nCacheDir " + root_ + "/cache\nStateDir " + root_ + "/state\nTempDir " + root_ +
                 "/spool\nErrorLog " + root_ + "/log/error_log\nAccessLog " + root_ +
                 "/log/access_log\nPageLog " + root_ + "/log/page_log\nPrintcap " + root_ +
                 "/printcap\nFileDevice Yes\nDataDir /usr/share/cups\n");
    if (!launch()) return fail(why, "cupsd would not start; its log:\n" + get_file(root_ + "/log/error_log"));
    return 0;
  }

  ~CupsServer() { stop(); }

  // Ends cupsd (the socket goes); start_again brings it back with its queues.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    if (!poll_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10000)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    unlink(socket_.c_str());
  }
  bool start_again() { return launch(); }

  // An admin command (lpadmin, cupsenable, ...) against this server; its exit status. They
  // live in /usr/sbin, which a user's PATH leaves out.
  static int admin(const std::string& command) {
    return std::system(("PATH=/usr/sbin:/sbin:$PATH " + command + " >/dev/null 2>&1").c_str());
  }

  // A queue whose device keeps each job in out(); model "raw" or a driver (a PPD or drv: URI).
  bool add_queue(const std::string& name, const std::string& model = "raw") const {
    return admin("lpadmin -p " + name + " -E -v keep:" + out() + " -m " + model) == 0;
  }

  const std::string& root() const { return root_; }
  std::string out() const { return root_ + "/out"; }
  std::string spool() const { return root_ + "/spool"; }
  const std::string& socket() const { return socket_; }

  // What the backend kept of job id, once it is whole (empty at the deadline).
  std::string kept_job(int id, int timeout_ms = 15000) const {
    const std::string path = out() + "/job-" + std::to_string(id);
    poll_until([&] { return host_exists(path); }, timeout_ms);
    return get_file(path);
  }
  // The job ids on the server, every state, oldest first.
  std::vector<int> jobs() const {
    std::vector<int> ids;
    cups_job_t* list = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 0, CUPS_WHICHJOBS_ALL);
    for (int i = n - 1; i >= 0; --i) ids.push_back(list[i].id);
    cupsFreeJobs(n, list);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The state of job id once it left the queue (completed, aborted, cancelled), or its state
  // at the deadline.
  ipp_jstate_t final_state(int id, int timeout_ms = 20000) const {
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    poll_until(
        [&] {
          cups_job_t* list = nullptr;
          const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &list, nullptr, 0, CUPS_WHICHJOBS_ALL);
          for (int i = 0; i < n; ++i)
            if (list[i].id == id) state = list[i].state;
          cupsFreeJobs(n, list);
          return state >= IPP_JSTATE_CANCELED;
        },
        timeout_ms);
    return state;
  }

 private:
  static int fail(std::string* why, const std::string& what) {
    *why = what;
    return -1;
  }

  bool launch() {
    setenv("CUPS_SERVER", socket_.c_str(), 1);  // for the admin commands
    cupsSetServer(socket_.c_str());             // for libcups here, which keeps its first answer
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its server along
      const std::string conf = root_ + "/cupsd.conf", files = root_ + "/cups-files.conf";
      freopen("/dev/null", "w", stdout);
      execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
      _exit(127);
    }
    // Up once a client gets an answer on the socket.
    return poll_until([&] {
             int status = 0;
             if (waitpid(pid_, &status, WNOHANG) == pid_) {
               pid_ = -1;
               return true;
             }
             http_t* http =
                 httpConnect2(socket_.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
             if (!http) return false;
             httpClose(http);
             return true;
           }) &&
           pid_ > 0;
  }

  const HostTempDir dir_{"dorvas-cups"};
  const std::string root_ = dir_.path;
  std::string socket_;
  pid_t pid_ = -1;
};
