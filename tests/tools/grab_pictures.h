// Pictures as the rz31grab tests read them: a hand-made P4 fixture, or a PNG decoded by
// libpng, as a bitmap of dark pixels; and the check that one is the other scaled up.
#pragma once

#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A bitmap, 1 dark: read from a hand-made P4 fixture, or decoded from a PNG (any grey below
// half is dark; anything but pure black or white is a failure of its own).
struct Bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> dark;
  bool pure = true;
};

inline Bitmap from_pbm(const std::string& p4) {
  Bitmap b;
  int consumed = 0;
  EXPECT_EQ(std::sscanf(p4.c_str(), "P4\n%d %d\n%n", &b.width, &b.height, &consumed), 2);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      b.dark.push_back((static_cast<uint8_t>(p4[consumed + y * (b.width / 8) + x / 8]) >> (7 - x % 8)) & 1);
  return b;
}

inline Bitmap from_png(const std::string& data) {
  Bitmap b;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return b;
  image.format = PNG_FORMAT_GRAY;  // a transparent pixel on no background reads as black
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return b;
  b.width = static_cast<int>(image.width);
  b.height = static_cast<int>(image.height);
  for (uint8_t g : grey) {
    b.dark.push_back(g < 128);
    if (g != 0 && g != 255) b.pure = false;
  }
  return b;
}

// The expected bitmap with each pixel made a square of scale x scale.
inline void expect_scaled(const Bitmap& got, const Bitmap& want, int scale) {
  ASSERT_EQ(got.width, want.width * scale);
  ASSERT_EQ(got.height, want.height * scale);
  EXPECT_TRUE(got.pure);
  int wrong = 0;
  for (int y = 0; y < got.height; ++y)
    for (int x = 0; x < got.width; ++x)
      if (got.dark[y * got.width + x] != want.dark[(y / scale) * want.width + x / scale] && ++wrong < 5)
        ADD_FAILURE() << "pixel " << x << "," << y;
  EXPECT_EQ(wrong, 0);
}
