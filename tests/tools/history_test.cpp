// The page's history as data: which pictures are kept, in what order, with which numbers and
// times, what /history.json says of them, and which paths name one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "history.h"

namespace {

// A picture that differs from every other of another n.
std::vector<uint8_t> picture(int n) {
  std::vector<uint8_t> p(history_picture_bytes, 0);
  std::memcpy(p.data(), &n, sizeof n);
  return p;
}

std::vector<uint64_t> numbers() {
  std::vector<uint64_t> out;
  for (const HistoryEntry& e : history_list()) out.push_back(e.number);
  return out;
}

TEST(History, EachChangeIsKeptAndAPictureThatComesBackCountsAgain) {
  history_reset();
  const auto a = picture(1), b = picture(2);
  EXPECT_TRUE(history_add(a.data(), 1000));
  EXPECT_FALSE(history_add(a.data(), 1410));  // the same screen
  EXPECT_TRUE(history_add(b.data(), 1820));
  EXPECT_TRUE(history_add(a.data(), 2230));  // back again
  const std::vector<HistoryEntry> kept = history_list();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(numbers(), (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(kept[0].unix_ms, 1000);  // when it came, not when it was seen again
  EXPECT_EQ(kept[1].unix_ms, 1820);
  EXPECT_EQ(std::memcmp(kept[2].picture, a.data(), history_picture_bytes), 0);
  EXPECT_EQ(std::memcmp(kept[1].picture, b.data(), history_picture_bytes), 0);
}

TEST(History, TheLastFiftyAreKeptAndTheirNumbersAreNeverUsedAgain) {
  history_reset();
  for (int n = 1; n <= 60; ++n) history_add(picture(n).data(), n * 1000);
  const std::vector<uint64_t> kept = numbers();
  ASSERT_EQ(kept.size(), static_cast<size_t>(history_pictures));
  EXPECT_EQ(kept.front(), 11u);
  EXPECT_EQ(kept.back(), 60u);
  HistoryEntry e;
  EXPECT_FALSE(history_find(10, &e));
  ASSERT_TRUE(history_find(11, &e));
  EXPECT_EQ(std::memcmp(e.picture, picture(11).data(), history_picture_bytes), 0);
  EXPECT_EQ(e.unix_ms, 11000);
  EXPECT_FALSE(history_find(61, &e));
  history_reset();
  EXPECT_TRUE(history_list().empty());
  history_add(picture(1).data(), 0);
  EXPECT_EQ(numbers(), std::vector<uint64_t>{1});
}

TEST(History, TheJsonListsEachPictureWithItsOwnAddress) {
  history_reset();
  EXPECT_EQ(history_json(history_list()), "{\"pictures\":[]}");
  history_add(picture(1).data(), 1797840000123);  // 2026-12-21 08:00:00.123 UTC
  history_add(picture(2).data(), 1797840061005);
  EXPECT_EQ(history_json(history_list()),
            "{\"pictures\":["
            "{\"number\":1,\"time_ms\":1797840000123,\"time\":\"2026-12-21T08:00:00.123Z\",\"png\":\"/"
            "history/1.png\"},"
            "{\"number\":2,\"time_ms\":1797840061005,\"time\":\"2026-12-21T08:01:01.005Z\",\"png\":\"/"
            "history/2.png\"}]}");
}

TEST(History, OnlyAWholeNumberPathNamesAPicture) {
  const struct {
    const char* path;
    uint64_t number;
  } cases[] = {
      {"/history/7.png", 7},
      {"/history/123.png", 123},
      {"/history/07.png", 0},
      {"/history/.png", 0},
      {"/history/7.svg", 0},
      {"/history/7x.png", 0},
      {"/history/-7.png", 0},
      {"/history/7.png/", 0},
      {"/latest.png", 0},
      {"/history/", 0},
      {"/history/99999999999999999999.png", 0},
      {"/history/18446744073709551615.png", 0},  // 20 digits: more than any run counts to
  };
  for (const auto& c : cases) EXPECT_EQ(history_number_of_path(c.path), c.number) << c.path;
  EXPECT_EQ(history_png_path(42), "/history/42.png");
  EXPECT_EQ(history_number_of_path(history_png_path(42)), 42u);
}

// The loop adds while the server's threads read: every list a run of numbers one after another.
TEST(History, ReadersSeeWholeListsWhileTheLoopAdds) {
  history_reset();
  std::thread adder([] {
    for (int n = 1; n <= 5000; ++n) history_add(picture(n).data(), n);
  });
  bool whole = true;
  for (int i = 0; i < 2000; ++i) {
    const std::vector<HistoryEntry> list = history_list();
    for (size_t k = 1; k < list.size(); ++k)
      if (list[k].number != list[k - 1].number + 1 || list[k].unix_ms != static_cast<int64_t>(list[k].number))
        whole = false;
  }
  adder.join();
  EXPECT_TRUE(whole);
  EXPECT_EQ(numbers().back(), 5000u);
}

}  // namespace
