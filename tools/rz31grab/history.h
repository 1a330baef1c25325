// The web page's history: the last pictures the screen showed, each that differs from the one
// before it, with the time it came.
//
// Principles of operation
// - The capture loop adds every good picture; one equal to the newest kept is the same screen
//   and adds nothing, so a steady screen is one entry, and a picture that comes back after
//   another is kept again. The oldest goes once history_pictures are kept.
// - Each entry has a number of its own, counted up from 1 for the run and never used again, so
//   a page may hold a number and ask for its picture later: it is there, or it has gone.
// - The server's threads read while the loop adds: every call copies under one mutex, and no
//   call waits on anything else.
// - Plain data, no HTTP: history_json gives the record /history.json serves, each picture with
//   its own address (history_png_path).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int history_pictures = 50;
constexpr int history_picture_bytes = 384;  // the LCD picture: 8 bytes a row, 48 rows

struct HistoryEntry {
  uint64_t number = 0;  // 1, 2, ... for the run
  int64_t unix_ms = 0;  // when the picture came (wall time)
  uint8_t picture[history_picture_bytes] = {};
};

// A good picture at wall time unix_ms: true when it is kept (it differs from the newest).
bool history_add(const uint8_t* picture, int64_t unix_ms);
std::vector<HistoryEntry> history_list();  // oldest first
// The entry with that number, while it is kept.
bool history_find(uint64_t number, HistoryEntry* out);
void history_reset();  // nothing kept, numbers from 1 again (a new server, a test)

// "/history/N.png": the address of an entry's picture.
std::string history_png_path(uint64_t number);
// {"pictures":[{"number":N,"time_ms":T,"time":"2026-12-21T08:30:00.123Z","png":"/history/N.png"},
// ...]}, oldest first.
std::string history_json(const std::vector<HistoryEntry>& entries);
// The number of a path "/history/N.png", or 0 when it names none.
uint64_t history_number_of_path(const std::string& path);
