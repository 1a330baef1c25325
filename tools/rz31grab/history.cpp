// The web page's history (history.h): a ring of the last pictures that changed, under a mutex.
#include "history.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// A ring under one lock: history_add moves newest, count and numbered together, while history_list
// and history_find copy entries out before the lock goes. The JSON and path functions touch none
// of this state.
struct History {
  std::mutex lock;
  HistoryEntry ring[history_pictures];
  int count = 0;          // entries kept
  int newest = -1;        // the ring's slot of the newest
  uint64_t numbered = 0;  // the last number given
};

History history;

// The caller must hold the lock. Adding history_pictures keeps the sum from going negative: with
// newest 1 and count 50, i = 0 gives (1 - 50 + 1 + 0 + 50) % 50 = 2, the slot after the newest.
const HistoryEntry& at(int i) {  // i from 0, the oldest kept
  return history.ring[(history.newest - history.count + 1 + i + history_pictures) % history_pictures];
}

}  // namespace

bool history_add(const uint8_t* picture, int64_t unix_ms) {
  std::lock_guard<std::mutex> hold(history.lock);
  // The count is tested first because newest is -1 while the ring is empty.
  if (history.count > 0 &&
      std::memcmp(history.ring[history.newest].picture, picture, history_picture_bytes) == 0)
    return false;
  // From -1 this gives slot 0; from 49 it wraps to 0, over the oldest entry.
  history.newest = (history.newest + 1) % history_pictures;
  HistoryEntry& e = history.ring[history.newest];
  e.number = ++history.numbered;
  e.unix_ms = unix_ms;
  std::memcpy(e.picture, picture, history_picture_bytes);
  if (history.count < history_pictures) ++history.count;
  return true;
}

std::vector<HistoryEntry> history_list() {
  std::lock_guard<std::mutex> hold(history.lock);
  std::vector<HistoryEntry> out;
  out.reserve(static_cast<size_t>(history.count));
  for (int i = 0; i < history.count; ++i) out.push_back(at(i));
  return out;
}

bool history_find(uint64_t number, HistoryEntry* out) {
  std::lock_guard<std::mutex> hold(history.lock);
  // Numbers start at 1, so a search for 0 finds nothing and leaves *out untouched.
  for (int i = 0; i < history.count; ++i)
    if (at(i).number == number) {
      *out = at(i);
      return true;
    }
  return false;
}

void history_reset() {
  std::lock_guard<std::mutex> hold(history.lock);
  history.count = 0;
  history.newest = -1;
  history.numbered = 0;
}

std::string history_png_path(uint64_t number) { return "/history/" + std::to_string(number) + ".png"; }

std::string history_json(const std::vector<HistoryEntry>& entries) {
  std::string out = "{\"pictures\":[";
  for (size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry& e = entries[i];
    const time_t seconds = static_cast<time_t>(e.unix_ms / 1000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char when[80];
    // A unix_ms of 1500 gives "1970-01-01T00:00:01.500Z".
    std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(e.unix_ms % 1000));
    out += (i ? ",{" : "{") + std::string("\"number\":") + std::to_string(e.number) +
           ",\"time_ms\":" + std::to_string(e.unix_ms) + ",\"time\":\"" + when + "\",\"png\":\"" +
           history_png_path(e.number) + "\"}";
  }
  return out + "]}";
}

uint64_t history_number_of_path(const std::string& path) {
  constexpr const char prefix[] = "/history/", suffix[] = ".png";
  const size_t p = sizeof prefix - 1, s = sizeof suffix - 1;
  // The <= leaves at least one character between prefix and suffix, so digits[0] below exists.
  if (path.size() <= p + s || path.compare(0, p, prefix) != 0 ||
      path.compare(path.size() - s, s, suffix) != 0)
    return 0;
  const std::string digits = path.substr(p, path.size() - p - s);
  // Nineteen digits always fit in 64 bits, so the sum cannot overflow. Refusing a leading zero
  // gives each number a single path and keeps 0 free to mean none.
  if (digits.size() > 19 || digits[0] == '0') return 0;
  uint64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}
