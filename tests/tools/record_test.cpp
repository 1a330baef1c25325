// Recordings as functions: pictures and the times of their captures in, both formats read
// back by their own decoders (giflib, WebPAnimDecoder): which frames, how long each is shown,
// every pixel against the picture it came from (the lopsided fixture, whose every row and
// column differs, and its negative, so a flip, a shift or a stale rectangle shows).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "animation_read.h"
#include "fixtures.h"
#include "host_files.h"
#include "record.h"

namespace {

constexpr uint64_t ms = 1000000ull;  // nanoseconds
const char* const formats[] = {"gif", "webp"};

LcdImage negative(LcdImage lcd) {
  for (uint8_t& b : lcd.bytes) b = static_cast<uint8_t>(~b);
  return lcd;
}

int append(void* ctx, const uint8_t* data, size_t bytes) {
  static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(data), bytes);
  return 0;
}

// One capture: its picture (null: it failed) and when it ended, in ms from the start.
struct Capture {
  const LcdImage* picture;
  uint64_t at_ms;
};

struct Recorded {
  int status = -1;
  std::string bytes;
  Animation animation;
};

Recorded record(const char* format, const std::vector<Capture>& captures, uint64_t end_ms,
                const RecordStyle& style = {}) {
  Recorded out;
  Recording r;
  const RecordOut to{.write = append, .ctx = &out.bytes};
  EXPECT_EQ(record_begin(&r, *record_format_named(format), style, to, 5000 * ms), 0);
  for (const Capture& c : captures) EXPECT_EQ(record_attempt(&r, c.picture, 5000 * ms + c.at_ms * ms), 0);
  out.status = record_end(&r, 5000 * ms + end_ms * ms);
  EXPECT_EQ(r.bytes, out.bytes.size());
  out.animation = read_animation(format, out.bytes);
  return out;
}

// Whether a frame shows the picture, each pixel a square of scale.
bool shows(const ShownFrame& f, const Animation& a, const LcdImage& lcd, bool framed, int scale) {
  const GrabPicture p = grab_picture(lcd, framed);
  if (a.width != p.width * scale || a.height != p.height * scale) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (f.dark[static_cast<size_t>(y * a.width + x)] != (grab_dark(p, x / scale, y / scale) ? 1 : 0))
        return false;
  return true;
}

TEST(Record, EachChangeIsAFrameShownAsLongAsTheScreenShowedIt) {
  const LcdImage a = lopsided_picture<LcdImage>(), b = negative(a);
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    // Six replies 410 ms apart, the picture changing with each.
    const Recorded r =
        record(format, {{&a, 410}, {&b, 820}, {&a, 1230}, {&b, 1640}, {&a, 2050}, {&b, 2460}}, 2460);
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(r.animation.ok);
    EXPECT_TRUE(r.animation.loops);
    ASSERT_EQ(r.animation.frames.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(r.animation.frames[i].ms, 410);
      EXPECT_TRUE(shows(r.animation.frames[i], r.animation, i % 2 ? b : a, false, 4));
    }
  }
}

TEST(Record, AnUnchangedOrFailedCaptureAddsItsTimeToTheFrameOnScreen) {
  const LcdImage a = lopsided_picture<LcdImage>(), b = negative(a);
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    // A steady screen for a minute: one frame, the whole minute (a WebP of one frame is a
    // still picture, which has no length).
    std::vector<Capture> steady;
    for (uint64_t t = 410; t <= 60000; t += 410) steady.push_back({&a, t});
    const Recorded one = record(format, steady, 60000);
    ASSERT_TRUE(one.animation.ok);
    ASSERT_EQ(one.animation.frames.size(), 1u);
    EXPECT_EQ(one.animation.frames[0].ms, std::strcmp(format, "gif") == 0 ? 60000 : 0);
    EXPECT_TRUE(shows(one.animation.frames[0], one.animation, a, false, 4));
    // Failures before the first picture are not shown; those after it keep the frame before.
    const Recorded kept =
        record(format, {{nullptr, 2000}, {&a, 2410}, {nullptr, 4410}, {&a, 4820}, {&b, 5230}}, 6000);
    ASSERT_EQ(kept.animation.frames.size(), 2u);
    EXPECT_EQ(kept.animation.frames[0].ms, 2820);  // 2000 .. 4820: a, whatever the captures said
    EXPECT_EQ(kept.animation.frames[1].ms, 1180);  // 4820 .. 6000: b, up to the end
    EXPECT_TRUE(shows(kept.animation.frames[1], kept.animation, b, false, 4));
  }
}

TEST(Record, AFrameLongerThanTheFormatHoldsIsSplit) {
  const LcdImage a = lopsided_picture<LcdImage>(), b = negative(a);
  // GIF: at most 655.35 s a frame; a picture for 1000 s is two frames of 500 s. WebP: 24 bits
  // of ms, about 4.66 hours; five hours of one picture, then another.
  const struct {
    const char* format;
    uint64_t long_ms;
    size_t frames_at_least;
  } cases[] = {{"gif", 1000000, 4}, {"webp", 5 * 3600 * 1000ull, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const Recorded r = record(c.format, {{&a, 410}, {&b, c.long_ms}, {&a, c.long_ms + 410}}, c.long_ms + 820);
    ASSERT_EQ(r.status, 0);
    ASSERT_TRUE(r.animation.ok);
    ASSERT_GE(r.animation.frames.size(), c.frames_at_least);
    EXPECT_EQ(r.animation.total_ms(), static_cast<int>(c.long_ms + 820));
    EXPECT_TRUE(shows(r.animation.frames.back(), r.animation, a, false, 4));
    EXPECT_TRUE(shows(r.animation.frames[r.animation.frames.size() - 2], r.animation, b, false, 4));
    for (const ShownFrame& f : r.animation.frames) EXPECT_LE(f.ms, c.format[0] == 'g' ? 655350 : 0xFFFFFF);
  }
  // The GIF's split frames: the first picture for 410 ms, then 500 s and 500 s of the second.
  const Recorded g = record("gif", {{&a, 410}, {&b, 1000410}, {&a, 1000820}}, 1001230);
  ASSERT_EQ(g.animation.frames.size(), 4u);
  EXPECT_EQ(g.animation.frames[1].ms, 500000);
  EXPECT_EQ(g.animation.frames[2].ms, 500000);
}

TEST(Record, SpeedOnceFrameAndScale) {
  const LcdImage a = lopsided_picture<LcdImage>(), b = negative(a);
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    RecordStyle style;
    style.speed = 4;
    style.once = true;
    style.frame = true;
    style.scale = 2;
    const Recorded r = record(format, {{&a, 400}, {&b, 1200}, {&a, 2000}}, 2800, style);
    ASSERT_TRUE(r.animation.ok);
    EXPECT_FALSE(r.animation.loops);
    ASSERT_EQ(r.animation.frames.size(), 3u);
    EXPECT_EQ(r.animation.frames[0].ms, 100);
    EXPECT_EQ(r.animation.frames[1].ms, 200);
    EXPECT_EQ(r.animation.frames[2].ms, 200 * 2);
    EXPECT_TRUE(shows(r.animation.frames[1], r.animation, b, true, 2));
    EXPECT_TRUE(shows(r.animation.frames[2], r.animation, a, true, 2));
    // Played a hundred times faster, 410 ms would be 4 ms: players show such frames far
    // longer, so each is 20 ms, and the time line catches up on the frames that are longer.
    style = {};
    style.speed = 100;
    const Recorded fast = record(format, {{&a, 410}, {&b, 820}, {&a, 1230}, {&b, 11230}}, 16000, style);
    ASSERT_EQ(fast.animation.frames.size(), 4u);
    EXPECT_EQ(fast.animation.frames[0].ms, 20);
    EXPECT_EQ(fast.animation.frames[1].ms, 20);
    EXPECT_EQ(fast.animation.frames[2].ms, 20);
    EXPECT_EQ(fast.animation.frames[3].ms, 100);  // 60 .. 160: the time line is back on time
  }
}

// WebP's time stamps are ints of milliseconds: a recording played slowly fills them in a few
// hours, and ends there, whole, with what it had.
TEST(Record, AWebpThatHoldsNoMoreTimeEndsWithWhatItHad) {
  const LcdImage a = lopsided_picture<LcdImage>(), b = negative(a);
  RecordStyle style;
  style.speed = 0.01;
  std::string bytes;
  Recording r;
  ASSERT_EQ(record_begin(&r, record_format_webp, style, {.write = append, .ctx = &bytes}, 0), 0);
  const uint64_t second = 1000 * ms;
  EXPECT_EQ(record_attempt(&r, &a, 410 * ms), 0);
  EXPECT_EQ(record_attempt(&r, &b, 21000 * second), 0);  // 2 100 000 s played
  EXPECT_EQ(record_attempt(&r, &a, 21400 * second), 0);
  EXPECT_FALSE(r.full);
  EXPECT_EQ(record_attempt(&r, &b, 21500 * second), 0);  // past 2^31 ms played
  EXPECT_TRUE(r.full);
  ASSERT_EQ(record_end(&r, 22000 * second), 0);
  const Animation anim = read_webp(bytes);
  ASSERT_TRUE(anim.ok);
  EXPECT_EQ(anim.total_ms(), 2140000000);  // up to the last capture it took
  EXPECT_TRUE(shows(anim.frames.back(), anim, a, false, 4));
}

int refuse(void*, const uint8_t*, size_t) { return ENOSPC; }

TEST(Record, AFullDiskAndNoPictureAreSaid) {
  const LcdImage a = lopsided_picture<LcdImage>(), b = negative(a);
  for (const char* format : formats) {
    SCOPED_TRACE(format);
    Recording r;
    const RecordOut full{.write = refuse, .ctx = nullptr};
    const bool streams = std::strcmp(format, "gif") == 0;
    if (streams) {
      // GIF writes its header at once.
      EXPECT_NE(record_begin(&r, *record_format_named(format), {}, full, 0), 0);
      record_discard(&r);
      continue;
    }
    ASSERT_EQ(record_begin(&r, *record_format_named(format), {}, full, 0), 0);
    EXPECT_EQ(record_attempt(&r, &a, 410 * ms), 0);
    EXPECT_EQ(record_attempt(&r, &b, 820 * ms), 0);
    EXPECT_EQ(record_end(&r, 1230 * ms), ENOSPC);
    // Only failures: nothing to show.
    std::string bytes;
    ASSERT_EQ(record_begin(&r, *record_format_named(format), {}, {.write = append, .ctx = &bytes}, 0), 0);
    EXPECT_EQ(record_attempt(&r, nullptr, 2000 * ms), 0);
    EXPECT_EQ(record_end(&r, 2500 * ms), ENODATA);
  }
}

}  // namespace
