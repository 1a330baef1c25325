// The printing worker's thread: the spool sent to its servers, destinations asked at a pace.
#include "platform/host/printer/printer_cups_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/host/printer/printer_cups_spool.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto ask_gap = std::chrono::seconds(1);          // the least time between two asks
constexpr auto busy_gap = std::chrono::milliseconds(250);  // a destination printing another job
constexpr auto longest_backoff = std::chrono::seconds(60);

// What the worker knows of one destination (its own records, no lock needed).
struct DestSeen {
  CupsTarget target;
  bool known = false;   // asked at least once, and nothing since says the answer is old
  bool ready = true;    // as far as anyone knows: true before the first answer
  std::string reason;   // why it cannot print, as its last answer said
  std::string noticed;  // the notice posted for that, until it prints again
  CupsOffer offer;
  Clock::time_point asked{};
};

struct FileSeen {
  Clock::time_point next_try{};
  Clock::duration backoff = std::chrono::seconds(0);
  std::string noticed;     // the reason last posted for this print
  bool failed = false;     // a try failed: the server is asked before the next
  bool busy = false;       // the last try found the destination printing another job
  bool made_here = false;  // a print of this process, not tried before it was first seen
};

// Shared between the PC's thread and the worker; `lock` guards every field.
struct Worker {
  std::mutex lock;
  std::condition_variable changed;
  bool running = false;
  bool exited = false;
  uint64_t generation = 0;  // of the thread at work; one that overstayed its stop has an older one
  bool stopping = false;
  bool wake = false;
  std::optional<CupsTarget> bound;
  bool bound_ready = true;      // its last answer, or true before the first
  std::set<std::string> fresh;  // spool files made here (named before they exist), not yet seen
  std::vector<CupsPost> posts;
  int pipe[2] = {-1, -1};
  uint64_t rounds = 0;     // rounds begun
  uint64_t last_done = 0;  // the last round done, and the last one not cut short by the pace
  uint64_t last_full = 0;
  int sendable = 0;  // prints left after the last round that go once their printer is free
};

// Never destroyed: the thread may still be at work while the process ends.
Worker& worker = *new Worker;

std::string key_of(const CupsTarget& t) { return t.form + "\n" + t.server + "\n" + std::to_string(t.port); }
std::string label_of(const CupsTarget& t) { return "LPT1 " + t.form; }

void post(const std::string& text, bool withdraw = false) {
  const std::lock_guard<std::mutex> hold(worker.lock);
  if (worker.stopping) return;  // an exchange the stop cut off says nothing about the printer
  worker.posts.push_back({.text = text, .withdraw = withdraw});
  if (worker.pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(worker.pipe[1], &byte, 1);
  }
}

class Thread {
 public:
  explicit Thread(uint64_t generation) : generation_(generation) {}

  void run() {
    std::unique_lock<std::mutex> hold(worker.lock);
    while (!worker.stopping && worker.generation == generation_) {
      worker.wake = false;
      const uint64_t number = ++worker.rounds;
      const std::optional<CupsTarget> bound = worker.bound;
      hold.unlock();
      bool paced = false;
      const Clock::time_point next = round(bound, &paced);
      hold.lock();
      if (worker.stopping || worker.generation != generation_) break;
      worker.last_done = number;
      if (!paced) worker.last_full = number;
      worker.changed.notify_all();
      if (next == Clock::time_point::max())
        worker.changed.wait(hold, [] { return worker.wake || worker.stopping; });
      else
        worker.changed.wait_until(hold, next, [] { return worker.wake || worker.stopping; });
    }
    if (worker.generation != generation_) return;  // a thread that overstayed its stop
    worker.exited = true;
    worker.changed.notify_all();
  }

 private:
  DestSeen& dest_for(const CupsTarget& t) {
    involved_.insert(key_of(t));
    DestSeen& d = dests_[key_of(t)];
    d.target = t;
    return d;
  }

  // Asks d when its answer is missing or says it cannot print, at the pace; false when the
  // pace put the question off.
  bool ask(DestSeen& d, Clock::time_point now) {
    if ((d.known && d.ready) || d.asked == now) return true;  // good, or asked in this round
    if (d.asked != Clock::time_point{} && now < d.asked + ask_gap) return false;
    d.asked = now;
    std::string why;
    const bool was_down = d.known;  // it answered last that it cannot print
    d.ready = cups_ask(d.target, &d.offer, &why) == 0;
    d.known = true;
    d.reason = d.ready ? "" : why;
    if (d.ready && was_down)  // it answers again: its prints go at once, not after their wait
      for (auto& [path, f] : files_) f.next_try = {};
    return true;
  }

  void tried(FileSeen& f, Clock::time_point now, const std::string& label, const SpooledPrint& p,
             const std::string& why) {
    f.failed = true;
    f.backoff = std::min<Clock::duration>(longest_backoff, std::max<Clock::duration>(ask_gap, f.backoff * 2));
    f.next_try = now + f.backoff;
    if (why == f.noticed) return;
    f.noticed = why;
    post(label + ": print " + p.job_name + " did not reach the server: " + why +
         "; it is kept and sent again once the server takes it");
  }

  // One spool file: sent when its destination can print. True when it still waits.
  bool send(const std::string& path, Clock::time_point now, bool* paced, Clock::time_point* next) {
    const bool first_sight = files_.count(path) == 0;
    FileSeen& f = files_[path];
    if (first_sight) {
      const std::lock_guard<std::mutex> hold(worker.lock);
      f.made_here = worker.fresh.erase(path) > 0;
    }
    if (now < f.next_try) {
      *next = std::min(*next, f.next_try);
      if (f.busy) ++sendable_;
      return true;
    }
    const int fd = spool_lock(path);
    if (fd < 0) return true;  // another copy sends it, or it just went
    SpooledPrint p;
    if (!spool_load(fd, path, &p)) {
      close(fd);
      f.next_try = Clock::time_point::max();  // not a print: left alone
      return false;
    }
    CupsTarget target;
    std::string why;
    if (cups_target(p.destination, p.server, p.port, &target, &why) != 0) {
      close(fd);
      tried(f, now, "LPT1 " + p.destination, p, why);
      return true;
    }
    DestSeen& d = dest_for(target);
    if (!ask(d, now)) *paced = true;
    if (!d.known || !d.ready) {
      ++waiting_[key_of(target)];
      close(fd);
      return true;
    }
    const std::string label = label_of(target);
    if (!f.made_here || f.failed) {  // it may be on the server already
      const int has = cups_has_job(target, p.job_name, &why);
      if (has == 1) {
        spool_remove(fd, path);
        files_.erase(path);
        post(label + ": print " + p.job_name + " was on the server already");
        return false;
      }
      if (has < 0) {
        d.known = d.ready = false;
        d.asked = now;
        close(fd);
        tried(f, now, label, p, why);
        ++waiting_[key_of(target)];
        return true;
      }
    }
    int job_id = 0;
    const int r = cups_send(target, d.offer, p.job_name, p.bytes, &job_id, &why);
    if (r == 0) {
      spool_remove(fd, path);
      if (f.failed || !f.made_here)
        post(label + ": print " + p.job_name + " reached the server at last (job " + std::to_string(job_id) +
             ")");
      files_.erase(path);
      return false;
    }
    close(fd);
    ++waiting_[key_of(target)];
    f.busy = r == cups_busy;
    if (f.busy) {
      ++sendable_;
      f.next_try = now + busy_gap;
      *next = std::min(*next, f.next_try);
      return true;
    }
    d.known = d.ready = false;  // it failed: asked again before the next try, a second on
    d.asked = now;
    tried(f, now, label, p, why);
    return true;
  }

  // Everything once; the time of the next round (max: none is due).
  Clock::time_point round(const std::optional<CupsTarget>& bound, bool* paced_out) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    bool paced = false;
    waiting_.clear();
    involved_.clear();
    sendable_ = 0;
    bool pending = false;
    for (const std::string& path : spool_list())
      if (send(path, now, &paced, &next)) pending = true;
    for (auto it = files_.begin(); it != files_.end();)  // files gone from the spool
      it = host_exists(it->first) ? std::next(it) : files_.erase(it);
    if (bound && !ask(dest_for(*bound), now)) paced = true;

    for (auto& [key, d] : dests_) {
      if (!d.known || !involved_.count(key)) continue;
      if (d.ready) {
        if (!d.noticed.empty()) post(std::exchange(d.noticed, ""), true);
        continue;
      }
      const int n = waiting_.count(key) ? waiting_[key] : 0;
      std::string text = label_of(d.target) + ": " + d.reason;
      if (n > 0)
        text += "; " + std::to_string(n) + (n == 1 ? " print waits" : " prints wait") + " to be sent";
      if (text != d.noticed) post(d.noticed = text);
      next = std::min(next, d.asked + ask_gap);
    }
    if (pending) next = std::min(next, now + ask_gap);
    const std::lock_guard<std::mutex> hold(worker.lock);
    if (bound) worker.bound_ready = dests_[key_of(*bound)].ready;
    *paced_out = paced;
    worker.sendable = sendable_;
    return next;
  }

  static bool host_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

  const uint64_t generation_;
  std::map<std::string, DestSeen> dests_;
  std::map<std::string, FileSeen> files_;
  std::map<std::string, int> waiting_;  // this round: prints waiting for each destination
  std::set<std::string> involved_;      // this round: the destinations bound or printed to
  int sendable_ = 0;                    // this round: prints that go as soon as the printer is free
};

// Starts the thread if it is not running (or still on its way out of a stop); the caller
// holds the lock.
void start_locked() {
  if (worker.running && !worker.stopping) return;
  if (worker.pipe[0] < 0 && pipe2(worker.pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    worker.pipe[0] = worker.pipe[1] = -1;
  cups_cut_off(false);
  worker.running = true;
  worker.exited = false;
  worker.stopping = false;
  worker.wake = true;
  std::thread([generation = ++worker.generation] { Thread(generation).run(); }).detach();
}

}  // namespace

void cups_worker_bind(const CupsTarget* target) {
  const std::lock_guard<std::mutex> hold(worker.lock);
  if (target) {
    worker.bound = *target;
  } else {
    worker.bound.reset();
  }
  worker.bound_ready = true;
  if (!target && !worker.running) return;
  start_locked();
  worker.wake = true;
  worker.changed.notify_all();
}

void cups_worker_wake(const std::string& path) {
  const std::lock_guard<std::mutex> hold(worker.lock);
  if (!path.empty()) worker.fresh.insert(path);
  start_locked();
  worker.wake = true;
  worker.changed.notify_all();
}

bool cups_worker_ready() {
  const std::lock_guard<std::mutex> hold(worker.lock);
  return worker.bound_ready;
}

int cups_worker_signal_fd() {
  const std::lock_guard<std::mutex> hold(worker.lock);
  return worker.pipe[0];
}

std::vector<CupsPost> cups_worker_posts() {
  const std::lock_guard<std::mutex> hold(worker.lock);
  if (worker.pipe[0] >= 0) {
    char drain[64];
    while (read(worker.pipe[0], drain, sizeof drain) > 0) {
    }
  }
  return std::exchange(worker.posts, {});
}

void cups_worker_finish(uint64_t wait_ms) {
  std::unique_lock<std::mutex> hold(worker.lock);
  if (!worker.running) return;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  const uint64_t round = worker.rounds;
  worker.wake = true;
  worker.changed.notify_all();
  worker.changed.wait_until(hold, deadline, [&] { return worker.last_done > round && worker.sendable == 0; });
  worker.stopping = true;
  worker.changed.notify_all();
  hold.unlock();
  cups_cut_off(true);
  hold.lock();
  // A thread still inside libcups (a name being looked up) is left to the process's end.
  worker.changed.wait_for(hold, std::chrono::milliseconds(300), [] { return worker.exited; });
  worker.running = !worker.exited;
}

bool cups_worker_settle(uint64_t timeout_ms) {
  std::unique_lock<std::mutex> hold(worker.lock);
  if (!worker.running) return true;
  const uint64_t begun = worker.rounds;
  worker.wake = true;
  worker.changed.notify_all();
  return worker.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                                 [&] { return worker.last_full > begun; });
}
