// The page of rz31grab --serve in a real browser (headless Chromium through chromedriver):
// the calculator's screen pixel for pixel at two window sizes, a changing picture followed
// capture by capture, the plain-words notice while the calculator is silent and the picture
// again when it answers, the saved PNG, and the page finding the server again by itself.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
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

// The picture's place on the page: its box in CSS pixels (the page runs at one device pixel
// each) and the whole-number step it is drawn at.
struct Shown {
  int left = 0, top = 0, width = 0, height = 0, scale = 0;
};

Shown shown(Browser* b) {
  const json v = browser_run(b,
                             "const r = document.getElementById('lcd').getBoundingClientRect();"
                             "return [r.left, r.top, r.width, r.height, "
                             "Number(document.getElementById('lcd').dataset.scale)];");
  if (!v.is_array() || v.size() != 5) return {};
  return {v[0].get<int>(), v[1].get<int>(), v[2].get<int>(), v[3].get<int>(), v[4].get<int>()};
}

// Every screen pixel of every LCD pixel is black or white as the picture says, and the
// picture's box is exactly 64 x 48 steps.
void expect_picture_on_screen(Browser* b, const std::string& picture) {
  const Shown s = shown(b);
  ASSERT_GT(s.scale, 0);
  EXPECT_EQ(s.width, 64 * s.scale);
  EXPECT_EQ(s.height, 48 * s.scale);
  BrowserShot shot;
  ASSERT_TRUE(browser_screenshot(b, &shot));
  ASSERT_LE(s.left + s.width, shot.width);
  ASSERT_LE(s.top + s.height, shot.height);
  int wrong = 0;
  for (int y = 0; y < 48 * s.scale; ++y)
    for (int x = 0; x < 64 * s.scale; ++x) {
      const bool want_dark = dark(picture, x / s.scale, y / s.scale);
      const int sx = s.left + x, sy = s.top + y;
      if (!(want_dark ? shot.black(sx, sy) : shot.white(sx, sy)) && wrong++ < 5)
        ADD_FAILURE() << "screen pixel " << sx << "," << sy << " of LCD pixel " << x / s.scale << ","
                      << y / s.scale << " is " << std::hex << shot.pixel(sx, sy);
    }
  EXPECT_EQ(wrong, 0) << "at scale " << s.scale;
}

std::string shown_picture(Browser* b) {
  const json v = browser_run(b, "return document.getElementById('lcd').dataset.picture || '';");
  return v.is_string() ? v.get<std::string>() : "";
}

std::string notice(Browser* b) {
  const json v = browser_run(b,
                             "const n = document.getElementById('notice');"
                             "return n.hidden ? '' : n.textContent;");
  return v.is_string() ? v.get<std::string>() : "?";
}

class ServePageTest : public PageTest {
 protected:
  ServePageTest() : PageTest("rz31-page", 800, 600) {}

  // A calculator on a pty whose picture alternates between lopsided and its negative, reached
  // through a link in tmp that a test can point at a new calculator.
  void alternating_calculator() {
    sim = rz31sim_start(RZ31SIM, lopsided_raw.c_str(), "none", "9600", put_lopsided_negative(tmp).c_str());
    ASSERT_FALSE(sim.pty.empty());
    unlink((tmp + "/line").c_str());
    ASSERT_EQ(symlink(sim.pty.c_str(), (tmp + "/line").c_str()), 0);
  }
};

TEST_F(ServePageTest, ShowsTheScreenPixelExactAtTwoSizesAndSavesItAsPng) {
  serve("calc:" + lopsided_p4);
  ASSERT_TRUE(browser_go(&browser, url));
  ASSERT_TRUE(
      browser_wait(&browser, "return document.getElementById('lcd').dataset.picture !== undefined;", 5000));
  expect_picture_on_screen(&browser, lopsided_bytes());
  const int small_scale = shown(&browser).scale;

  ASSERT_TRUE(browser_resize(&browser, 1400, 1100));
  ASSERT_TRUE(browser_wait(
      &browser,
      "return Number(document.getElementById('lcd').dataset.scale) > " + std::to_string(small_scale) + ";",
      5000));
  expect_picture_on_screen(&browser, lopsided_bytes());

  ASSERT_TRUE(browser_click(&browser, "#save"));
  std::string saved;
  for (const int64_t until = grab_serve_now_ms() + 5000; saved.empty() && grab_serve_now_ms() < until;
       usleep(50000))
    for (const std::string& name : listing(browser.downloads))
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
        saved = browser.downloads + "/" + name;
  ASSERT_FALSE(saved.empty()) << "no PNG in " << browser.downloads;
  BrowserShot png;
  ASSERT_TRUE(png_decode_rgb(get_file(saved), &png));
  ASSERT_EQ(png.width, 256);
  ASSERT_EQ(png.height, 192);
  int wrong = 0;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x)
      wrong += !(dark(lopsided_bytes(), x / 4, y / 4) ? png.black(x, y) : png.white(x, y));
  EXPECT_EQ(wrong, 0);
}

TEST_F(ServePageTest, FollowsEveryCaptureAndSaysSoWhenTheCalculatorFallsSilent) {
  alternating_calculator();
  serve(tmp + "/line");
  ASSERT_TRUE(browser_go(&browser, url));
  // Each capture brings the other picture: the page shows each within a second of its capture.
  std::string last;
  for (int change = 0; change < 4; ++change) {
    ASSERT_TRUE(browser_wait(
        &browser, "return (document.getElementById('lcd').dataset.shownFor || '') !== '" + last + "';", 2000))
        << "change " << change;
    const json seen = browser_run(
        &browser, "const d = document.getElementById('lcd').dataset; return [d.shownFor, Number(d.lag)];");
    ASSERT_TRUE(seen.is_array());
    last = seen[0].get<std::string>();
    EXPECT_LT(seen[1].get<double>(), 1000) << "change " << change;
  }
  EXPECT_EQ(notice(&browser), "");

  rz31sim_stop(&sim);
  ASSERT_TRUE(browser_wait(&browser, "return !document.getElementById('notice').hidden;", 5000));
  const json status = browser_run(&browser, "return fetch('/status.json').then(r => r.json());");
  ASSERT_TRUE(status.is_object());
  EXPECT_FALSE(status["good"].get<bool>());
  EXPECT_EQ(notice(&browser), status["status"].get<std::string>());
  EXPECT_NE(shown_picture(&browser), "");  // the last picture stays

  alternating_calculator();  // a new calculator on the same link
  EXPECT_TRUE(browser_wait(&browser,
                           "return document.getElementById('notice').hidden && "
                           "(document.getElementById('lcd').dataset.picture || '') !== '" +
                               shown_picture(&browser) + "';",
                           10000));
}

TEST_F(ServePageTest, FindsTheServerAgainByItself) {
  const std::string port = "calc:" + lopsided_p4;
  serve(port);
  ASSERT_TRUE(browser_go(&browser, url));
  ASSERT_TRUE(
      browser_wait(&browser, "return document.getElementById('lcd').dataset.picture !== undefined;", 5000));
  const int port_number = grab.port;
  grab_serve_stop(&grab);
  ASSERT_TRUE(browser_wait(
      &browser, "return document.getElementById('notice').textContent.includes('lost touch');", 5000));
  serve(port, std::to_string(port_number));
  EXPECT_TRUE(browser_wait(&browser, "return document.getElementById('notice').hidden;", 10000));
  expect_picture_on_screen(&browser, lopsided_bytes());
}

}  // namespace
