// rz31grab's picture formats against the lopsided fixture, whose every row and column differs,
// so a flip, a shift or a transposition shows: the expected files are made by hand from pixel
// rules (fixtures/make_grab_expected.py), PNG is decoded by libpng and checked by pngcheck, SVG
// is drawn by an independent renderer (rsvg-convert).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "grab.h"
#include "grab_pictures.h"
#include "host_files.h"

namespace {

const std::string fixtures = DORVAS_TEST_DATA;

std::string encode(const char* format, bool frame, int scale) {
  const GrabFormat* f = grab_format_named(format);
  EXPECT_NE(f, nullptr);
  GrabStyle style;
  style.frame = frame;
  style.scale = scale;
  GrabBytes out;
  EXPECT_EQ(f->encode(lopsided_picture<LcdImage>(), style, &out), 0);
  return std::string(out.begin(), out.end());
}

const struct Case {
  const char* format;
  bool frame;
  int scale;
  const char* expected;  // the hand-made file: the bytes themselves, or the pixels
} cases[] = {
    {"pbm", false, 1, "lopsided.pbm"},       {"pbm", true, 1, "lopsided_framed.pbm"},
    {"txt", false, 1, "lopsided.txt"},       {"txt", true, 1, "lopsided_framed.txt"},
    {"png", false, 1, "lopsided.pbm"},       {"png", false, 4, "lopsided.pbm"},
    {"png", true, 1, "lopsided_framed.pbm"}, {"png", true, 4, "lopsided_framed.pbm"},
    {"svg", false, 4, "lopsided.pbm"},       {"svg", true, 3, "lopsided_framed.pbm"},
};

TEST(GrabFormats, TheLopsidedFixtureInEveryFormat) {
  HostTempDir dir("rz31grab-formats");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.frame ? " framed" : "") + " scale " + std::to_string(c.scale));
    const std::string want_file = get_file(fixtures + "/tools/fixtures/" + c.expected);
    ASSERT_FALSE(want_file.empty());
    const std::string got = encode(c.format, c.frame, c.scale);
    if (std::strcmp(c.format, "pbm") == 0 || std::strcmp(c.format, "txt") == 0) {
      EXPECT_EQ(got, want_file);
      continue;
    }
    const Bitmap want = from_pbm(want_file);
    const std::string file = dir.path + "/picture." + c.format;
    put_file(file, got);
    if (std::strcmp(c.format, "png") == 0) {
      expect_scaled(from_png(got), want, c.scale);
      EXPECT_EQ(std::system(("pngcheck -q " + file + " >/dev/null").c_str()), 0);
    } else {
      // Drawn at a whole number of pixels a calculator pixel, on no background: the white
      // ground is the SVG's own.
      const std::string drawn = dir.path + "/drawn.png";
      const std::string cmd = "rsvg-convert -w " + std::to_string(want.width * c.scale) + " -h " +
                              std::to_string(want.height * c.scale) + " -o " + drawn + " " + file;
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      expect_scaled(from_png(get_file(drawn)), want, c.scale);
    }
  }
}

// The full-screen program's expected files for the same picture (made by hand in
// tests/output/fixtures): the same bytes, the EPS title and date apart.
TEST(GrabFormats, TifAndEpsAreTheFullScreenProgramsFiles) {
  EXPECT_EQ(encode("tif", false, 4), get_file(fixtures + "/output/fixtures/lopsided.tif"));
  const GrabFormat* eps = grab_format_named("eps");
  GrabStyle style;
  style.name = "shot.eps";
  GrabBytes bytes;
  ASSERT_EQ(eps->encode(lopsided_picture<LcdImage>(), style, &bytes), 0);
  std::string got(bytes.begin(), bytes.end());
  std::string want = get_file(fixtures + "/output/fixtures/lopsided.eps");
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got.substr(87, 21), "%%Title: shot.eps    ");
  constexpr size_t title_at = 96, title_chars = 12, date_at = 126, date_chars = 14;
  for (std::string* s : {&got, &want}) {
    s->replace(title_at, title_chars, title_chars, '-');
    s->replace(date_at, date_chars, date_chars, '-');
  }
  EXPECT_EQ(got, want);
}

TEST(GrabFormats, SvgIsSizedAsTheRealLcd) {
  const std::string bare = encode("svg", false, 4), framed = encode("svg", true, 4);
  EXPECT_NE(bare.find("width=\"47.11mm\" height=\"35.15mm\" viewBox=\"0 0 64 48\""), std::string::npos);
  // The frame widens the picture by the same pixel pitch.
  EXPECT_NE(framed.find("width=\"58.888mm\" height=\"41.008mm\" viewBox=\"0 0 80 56\""), std::string::npos);
  // One path for all the dark pixels.
  EXPECT_EQ(bare.find("<path"), bare.rfind("<path"));
}

TEST(GrabFormats, FormatsByNameAndExtension) {
  const struct {
    const char* path;
    const char* format;  // null: none
  } names[] = {{"shot.png", "png"}, {"dir.d/SHOT.PBM", "pbm"},  {"a.b.svg", "svg"},   {"x.txt", "txt"},
               {"noext", nullptr},  {"dir.png/noext", nullptr}, {"shot.jpg", nullptr}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.path);
    const GrabFormat* f = grab_format_of_file(n.path);
    EXPECT_STREQ(f ? f->name : nullptr, n.format);
  }
  EXPECT_EQ(grab_format_named("gif"), nullptr);
}

TEST(GrabFormats, NumberedNames) {
  const struct {
    const char* pattern;
    bool good, numbered;
    const char* seventh;
  } patterns[] = {
      {"shot.png", true, false, "shot.png"},
      {"shot-%d.png", true, true, "shot-7.png"},
      {"shot-%03d.png", true, true, "shot-007.png"},
      {"%4d.png", true, true, "   7.png"},
      {"100%%-%02d.png", true, true, "100%-07.png"},
      {"%d-%d.png", false, false, ""},
      {"%s.png", false, false, ""},
      {"shot-%.png", false, false, ""},
      {"shot-%x.png", false, false, ""},
      {"shot%", false, false, ""},
  };
  for (const auto& p : patterns) {
    SCOPED_TRACE(p.pattern);
    bool numbered = false;
    EXPECT_EQ(grab_pattern_check(p.pattern, &numbered) == 0, p.good);
    if (!p.good) continue;
    EXPECT_EQ(numbered, p.numbered);
    EXPECT_EQ(grab_pattern_name(p.pattern, 7), p.seventh);
  }
}

}  // namespace
