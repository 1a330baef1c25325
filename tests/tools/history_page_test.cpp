// The page's history strip in a real browser (headless Chromium), against rz31grab --serve and
// rz31sim --alternate, whose every reply is the other picture: each change is a thumbnail in
// the order /history.json lists them, a new page has them all at once, and one opens large
// pixel for pixel and saves as its PNG. (Which 50 are kept: history_test.cpp.)
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "browser.h"
#include "fixtures.h"
#include "grab_serve.h"
#include "host_files.h"
#include "page_test.h"
#include "rz31sim_spawn.h"

namespace {

using json = nlohmann::json;

bool dark(const std::string& picture, int x, int y) {
  return (static_cast<uint8_t>(picture[static_cast<size_t>(y * 8 + x / 8)]) >> (7 - x % 8)) & 1;
}

// The strip's thumbnails: their numbers, each once its picture has loaded (0 before).
json thumbnails(Browser* b) {
  return browser_run(b,
                     "return [...document.querySelectorAll('#history .thumb')].map(t => {"
                     "  const i = t.querySelector('img');"
                     "  return i.complete && i.naturalWidth === 64 ? Number(t.dataset.number) : 0; });");
}

class HistoryPageTest : public PageTest {
 protected:
  HistoryPageTest() : PageTest("rz31-history", 900, 700) {}

  // rz31grab --serve in front of a calculator that alternates lopsided and its negative.
  void serve_alternating() {
    sim = rz31sim_start(RZ31SIM, lopsided_raw.c_str(), "none", "9600", put_lopsided_negative(tmp).c_str());
    ASSERT_FALSE(sim.pty.empty());
    serve(sim.pty);
  }
};

TEST_F(HistoryPageTest, EachChangeIsAThumbnailThatOpensLargeAndSavesAsPng) {
  serve_alternating();
  ASSERT_TRUE(browser_go(&browser, url));
  ASSERT_TRUE(
      browser_wait(&browser, "return document.querySelectorAll('#history .thumb').length >= 4;", 8000));

  // A new page has the history at once: the pictures from before it was opened, the first
  // of them all.
  ASSERT_TRUE(browser_go(&browser, url));
  ASSERT_TRUE(
      browser_wait(&browser, "return document.querySelectorAll('#history .thumb').length >= 4;", 2000));
  EXPECT_EQ(browser_run(&browser, "return document.querySelector('#history .thumb').dataset.number;"), "1");
  ASSERT_TRUE(browser_wait(&browser,
                           "return [...document.querySelectorAll('#history img')].every(i => i.complete && "
                           "i.naturalWidth === 64);",
                           3000));
  const json numbers = thumbnails(&browser);
  ASSERT_TRUE(numbers.is_array());
  ASSERT_GE(numbers.size(), 4u);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i].get<int>(), numbers[i - 1].get<int>() + 1);
  const json listed = browser_run(&browser, "return fetch('/history.json').then(r => r.json());");
  ASSERT_TRUE(listed.is_object());
  const json& first = listed["pictures"][0];
  EXPECT_EQ(first["number"], numbers[0]);
  EXPECT_EQ(first["png"].get<std::string>(), "/history/" + std::to_string(numbers[0].get<int>()) + ".png");
  EXPECT_EQ(browser_run(&browser, "return fetch('/history/999999.png').then(r => r.status);"), 404);

  // The second thumbnail opens large: every screen pixel as its picture says. The pictures
  // alternate from the first, lopsided.
  const int number = numbers[1].get<int>();
  const std::string& picture = number % 2 ? lopsided_bytes() : lopsided_negative_bytes();
  ASSERT_TRUE(browser_click(&browser, "#history .thumb:nth-child(2)"));
  ASSERT_TRUE(browser_wait(
      &browser,
      "const b = document.getElementById('big'); return !document.getElementById('viewer').hidden"
      " && b.complete && b.naturalWidth === 64;",
      3000));
  const json box = browser_run(&browser,
                               "const r = document.getElementById('big').getBoundingClientRect();"
                               "return [r.left, r.top, r.width, r.height];");
  ASSERT_TRUE(box.is_array());
  const int left = box[0].get<int>(), top = box[1].get<int>(), k = box[2].get<int>() / 64;
  ASSERT_GE(k, 4);
  EXPECT_EQ(box[3].get<int>(), 48 * k);
  BrowserShot shot;
  ASSERT_TRUE(browser_screenshot(&browser, &shot));
  int wrong = 0;
  for (int y = 0; y < 48 * k; ++y)
    for (int x = 0; x < 64 * k; ++x)
      wrong += !(dark(picture, x / k, y / k) ? shot.black(left + x, top + y) : shot.white(left + x, top + y));
  EXPECT_EQ(wrong, 0);

  // Saved, it is the server's PNG of that picture: 256 x 192, the picture in squares of 4.
  ASSERT_TRUE(browser_click(&browser, "#big-save"));
  std::string saved;
  for (const int64_t until = grab_serve_now_ms() + 5000; saved.empty() && grab_serve_now_ms() < until;
       usleep(50000))
    for (const std::string& name : listing(browser.downloads))
      if (name.rfind("rz31-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        saved = browser.downloads + "/" + name;
  ASSERT_FALSE(saved.empty()) << "no PNG in " << browser.downloads;
  BrowserShot png;
  ASSERT_TRUE(png_decode_rgb(get_file(saved), &png));
  ASSERT_EQ(png.width, 256);
  ASSERT_EQ(png.height, 192);
  wrong = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x)
      wrong += !(dark(picture, x / 4, y / 4) ? png.black(x, y) : png.white(x, y));
  EXPECT_EQ(wrong, 0);

  // Escape closes it; the strip goes on growing with each capture.
  browser_run(&browser,
              "document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape'})); return true;");
  EXPECT_TRUE(browser_wait(&browser, "return document.getElementById('viewer').hidden;", 1000));
  EXPECT_TRUE(browser_wait(&browser,
                           "return document.querySelectorAll('#history .thumb').length >= " +
                               std::to_string(numbers.size() + 2) + ";",
                           3000));
}

}  // namespace
