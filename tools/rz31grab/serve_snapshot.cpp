// The one snapshot the capture loop publishes and the server's threads read, under one mutex.
// Publishing is a copy, so a capture never waits for a client.
#include <chrono>
#include <cstring>
#include <mutex>

#include "history.h"
#include "serve.h"

namespace {

struct ServeShared {
  std::mutex lock;
  ServeSnapshot now;
};
// Never destroyed, as the server's own record: the process may end with streams waiting on it.
ServeShared& snapshot = *new ServeShared;

// FNV-1a over the picture: the same picture always gives the same ETag.
uint64_t picture_hash(const uint8_t* picture) {
  uint64_t h = 14695981039346656037ull;
  for (int i = 0; i < serve_picture_bytes; ++i) h = (h ^ picture[i]) * 1099511628211ull;
  return h;
}

int64_t unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void serve_snapshot_publish(const ServeFrame& frame) {
  std::lock_guard<std::mutex> hold(snapshot.lock);
  ServeSnapshot& s = snapshot.now;
  if (frame.have_picture) {
    std::memcpy(s.picture, frame.picture, serve_picture_bytes);
    s.have_picture = true;
    s.picture_id = picture_hash(frame.picture);
  }
  s.good = frame.good;
  if (frame.good) s.last_good_unix_ms = unix_ms();
  if (frame.good && frame.have_picture) history_add(frame.picture, s.last_good_unix_ms);
  s.status = frame.status ? frame.status : "";
  s.frames = frame.frames;
  s.frames_per_second = frame.frames_per_second;
  ++s.generation;
}

ServeSnapshot serve_snapshot_get() {
  std::lock_guard<std::mutex> hold(snapshot.lock);
  return snapshot.now;
}

void serve_snapshot_reset() {
  std::lock_guard<std::mutex> hold(snapshot.lock);
  snapshot.now = ServeSnapshot{};
  history_reset();
}
