// What every test and benchmark shares: the lopsided picture, and a private temporary folder
// that takes itself away.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_files.h"

#ifndef DORVAS_TEST_DATA
#error "DORVAS_TEST_DATA names the tests' source folder (tests/CMakeLists.txt sets it)"
#endif

// A file of the tests' source folder, by its path below tests/.
inline std::string test_data(const std::string& path) { return std::string(DORVAS_TEST_DATA) + "/" + path; }

// The lopsided picture: 64 x 48, every row and every column differs, so a picture flipped,
// mirrored, transposed or shifted by a pixel cannot pass for it. The same picture as the
// calculator's 384 bytes (8 a row, the leftmost pixel in the top bit, 1 dark) and as plain and
// raw PBM; tests/link/capture_test.cpp checks the three against the bytes written out. What
// rz31grab and the outputs make of it lies in tests/tools/fixtures and tests/output/fixtures.
inline const std::string lopsided_raw = test_data("link/fixtures/lopsided.raw");
inline const std::string lopsided_p1 = test_data("link/fixtures/lopsided_p1.pbm");
inline const std::string lopsided_p4 = test_data("link/fixtures/lopsided_p4.pbm");

// The picture's 384 bytes. A missing or cut fixture ends the run at once: every test of it
// would fail for the same reason.
inline const std::string& lopsided_bytes() {
  static const std::string bytes = [] {
    std::string b = get_file(lopsided_raw);
    if (b.size() != 384) {
      std::fprintf(stderr, "%s: %zu bytes, not 384\n", lopsided_raw.c_str(), b.size());
      std::abort();
    }
    return b;
  }();
  return bytes;
}

// Its negative, every pixel the other way: with the picture, a calculator whose every capture
// differs from the one before.
inline std::string lopsided_negative_bytes() {
  std::string b = lopsided_bytes();
  for (char& c : b) c = static_cast<char>(~c);
  return b;
}

// The negative written to dir/negative.raw (for rz31sim's second picture); its path.
inline std::string put_lopsided_negative(const std::string& dir) {
  const std::string path = dir + "/negative.raw";
  put_file(path, lopsided_negative_bytes());
  return path;
}

// The picture in a picture record whose bytes field holds 384 bytes or more (an LcdImage),
// the rest zero.
template <typename Picture>
Picture lopsided_picture() {
  Picture p{};
  static_assert(sizeof p.bytes >= 384, "a picture record holds the whole picture");
  std::memcpy(p.bytes, lopsided_bytes().data(), 384);
  return p;
}

// A test's private directory /tmp/NAME-XXXXXX, taken away with all below it when the scope
// ends, by whatever way it ends; path is "" when none could be made.
struct HostTempDir {
  std::string path;
  explicit HostTempDir(const std::string& name) {
    std::string made = "/tmp/" + name + "-XXXXXX";
    if (mkdtemp(made.data())) path = made;
  }
  ~HostTempDir() {
    if (!path.empty()) remove_tree(path);
  }
  HostTempDir(const HostTempDir&) = delete;
  HostTempDir& operator=(const HostTempDir&) = delete;
};
