// The capture loop: pictures back to back or at an interval, each attempt handed to the
// listeners (files, the terminal mirror, the web server) as a GrabFrame.
#include "grab.h"
#include "platform/host/host.h"
#include "platform/pc.h"

namespace {

constexpr int listener_slots = 4;
constexpr int fps_samples = 16;  // good pictures the rate is taken over
constexpr uint64_t fps_window_ns = 5000000000ull;
constexpr double retry_s = 0.5;  // after a failure, before the next attempt

struct Listener {
  grab_listen_fn fn = nullptr;
  void* ctx = nullptr;
  grab_wants_fn wants = nullptr;  // null: every picture
};

struct GrabLoopState {
  Listener listeners[listener_slots];
  int listener_count = 0;
  bool stop = false;
  int stop_status = grab_exit_ok;
  int wake_timer = -1;
  bool woken = false;
  LcdImage picture{};
  bool have_picture = false;
  uint64_t good_ns[fps_samples] = {};  // ring of the times of the last good pictures
  int good_count = 0;
  uint32_t frames = 0;
};

GrabLoopState grab_loop;

void on_wake(void*) { grab_loop.woken = true; }

// Idles the PC (serving keys and sockets) for s seconds or until stopped.
void pause_for(double s) {
  if (s <= 0 || grab_loop.stop) return;
  grab_loop.woken = false;
  pc_timer_arm(grab_loop.wake_timer, pc_now_ns() + static_cast<uint64_t>(s * 1e9));
  while (!grab_loop.woken && !grab_loop.stop) pc_idle();
  pc_timer_disarm(grab_loop.wake_timer);
}

bool wanted() {
  for (int i = 0; i < grab_loop.listener_count; ++i) {
    const Listener& l = grab_loop.listeners[i];
    if (!l.wants || l.wants(l.ctx)) return true;
  }
  return false;
}

// Nobody looks and nothing records: no capture, and the PC sleeps (ticks and all) until a key,
// a client or grab_wake.
void rest_while_unwanted() {
  while (!grab_loop.stop && !wanted()) pc_idle_for_input();
}

double frames_a_second(uint64_t now) {
  const int n = grab_loop.good_count < fps_samples ? grab_loop.good_count : fps_samples;
  int used = 0;
  uint64_t oldest = now;
  for (int i = 0; i < n; ++i) {
    const uint64_t t = grab_loop.good_ns[(grab_loop.good_count - 1 - i) % fps_samples];
    if (now - t > fps_window_ns) break;
    oldest = t;
    ++used;
  }
  if (used < 2 || now == oldest) return 0;
  return (used - 1) * 1e9 / static_cast<double>(now - oldest);
}

void publish(GrabFrame* f, const GrabLoop& loop) {
  f->port = loop.port;
  f->picture = grab_loop.picture;
  f->have_picture = grab_loop.have_picture;
  f->frames = grab_loop.frames;
  f->fps = frames_a_second(pc_now_ns());
  for (int i = 0; i < grab_loop.listener_count; ++i)
    grab_loop.listeners[i].fn(grab_loop.listeners[i].ctx, *f);
}

// One attempt; false when it failed.
bool attempt(const GrabLoop& loop) {
  GrabFrame f;
  if (grab_link_open() != 0 || !grab_link_cable_ok()) {
    f.link_down = true;
    f.code = -1;
    grab_link_close();  // opened again, and the adapter looked for again, next time
    f.status = grab_link_down_words();
    publish(&f, loop);
    return false;
  }
  LcdImage got;
  f.code = grab_link_capture(&got);
  if (grab_loop.stop) return true;  // abandoned: nothing to tell
  f.status = grab_status_words(f.code, grab_link_reply_bytes());
  if (f.code == 0) {
    grab_loop.picture = got;
    grab_loop.have_picture = true;
    grab_loop.good_ns[grab_loop.good_count++ % fps_samples] = pc_now_ns();
    ++grab_loop.frames;
    f.fresh = true;
  }
  publish(&f, loop);
  return f.code == 0;
}

}  // namespace

bool grab_wants_none(void*) { return false; }

void grab_listen(grab_listen_fn fn, void* ctx, grab_wants_fn wants) {
  if (grab_loop.listener_count == listener_slots) pc_table_full("capture loop listeners", listener_slots);
  grab_loop.listeners[grab_loop.listener_count++] = {fn, ctx, wants};
}

void grab_wake() { host_wake(); }

int grab_run(const GrabLoop& loop) {
  if (grab_loop.wake_timer < 0) grab_loop.wake_timer = pc_timer_new(on_wake, nullptr);
  for (uint32_t taken = 0;
       !grab_loop.stop && (loop.count == 0 || taken < static_cast<uint32_t>(loop.count));) {
    rest_while_unwanted();
    if (grab_loop.stop) break;
    if (attempt(loop)) {
      ++taken;
      if (loop.count == 0 || taken < static_cast<uint32_t>(loop.count)) pause_for(loop.interval_s);
    } else if (!grab_loop.stop) {
      if (!loop.keep_going) return grab_exit_link;
      pause_for(loop.interval_s > retry_s ? loop.interval_s : retry_s);
    }
  }
  return grab_loop.stop ? grab_loop.stop_status : grab_exit_ok;
}

void grab_stop(int exit_status) {
  if (grab_loop.stop) return;
  grab_loop.stop = true;
  grab_loop.stop_status = exit_status;
  grab_link_abandon();
}
