// The page of rz31grab --serve at the sizes people open it at, from a phone held upright
// (320 px) to a desktop window, in headless Chromium: the notice of a silent calculator never
// covers the picture, which stays pixel-exact, and the bar keeps its status words and both
// buttons on one line.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "browser.h"
#include "fixtures.h"
#include "grab_serve.h"
#include "host_files.h"
#include "rz31sim_spawn.h"

namespace {

using json = nlohmann::json;

bool dark(const std::string& picture, int x, int y) {
  return (static_cast<uint8_t>(picture[static_cast<size_t>(y * 8 + x / 8)]) >> (7 - x % 8)) & 1;
}

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool meets(const Box& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

Box box(Browser* b, const std::string& id) {
  const json v = browser_run(b, "const r = document.getElementById('" + id +
                                    "').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];");
  if (!v.is_array() || v.size() != 4) return {};
  return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>()};
}

TEST(ServePageLayout, TheNoticeNeverCoversThePictureAndTheBarFitsFrom320Pixels) {
  const HostTempDir temp("rz31-layout");
  const std::string& tmp = temp.path;
  ASSERT_FALSE(tmp.empty());
  const std::string picture = lopsided_bytes();
  Rz31simChild sim = rz31sim_start(RZ31SIM, lopsided_raw.c_str(), "none", "9600");
  ASSERT_FALSE(sim.pty.empty());
  struct Ended {  // however the test ends
    Rz31simChild* sim;
    ~Ended() {
      kill(sim->pid, SIGCONT);
      rz31sim_stop(sim);
    }
  } ended{&sim};
  GrabServer grab = grab_serve_start({"--port", sim.pty, "--serve", "0"}, tmp + "/stderr");
  ASSERT_GT(grab.port, 0) << grab.said;
  Browser browser;
  std::string why;
  ASSERT_EQ(browser_start(&browser, 800, 600, &why), 0) << why;
  ASSERT_TRUE(browser_go(&browser, "http://127.0.0.1:" + std::to_string(grab.port) + "/"));
  ASSERT_TRUE(
      browser_wait(&browser, "return document.getElementById('lcd').dataset.picture !== undefined;", 5000));
  // The calculator falls silent: the last picture stays and the notice says why. rz31sim is
  // stopped, not ended, so no other program's pty comes under its name and answers instead.
  kill(sim.pid, SIGSTOP);
  ASSERT_TRUE(browser_wait(&browser, "return !document.getElementById('notice').hidden;", 5000));

  const struct {
    int width, height;
  } sizes[] = {{320, 480}, {360, 640}, {400, 300}, {800, 600}, {1280, 720}, {1280, 1000}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    ASSERT_TRUE(browser_resize(&browser, size.width, size.height));
    ASSERT_TRUE(
        browser_wait(&browser, "return window.innerWidth === " + std::to_string(size.width) + ";", 5000));
    // The picture refitted to what the notice leaves: a frame later its box is settled.
    browser_run(&browser, "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));");
    const Box lcd = box(&browser, "lcd"), notice = box(&browser, "notice"), bar = box(&browser, "bar");
    const Box status = box(&browser, "status"), save = box(&browser, "save"), full = box(&browser, "full");
    EXPECT_FALSE(lcd.meets(notice)) << "the notice covers the picture";
    EXPECT_FALSE(lcd.meets(box(&browser, "history"))) << "the strip of earlier pictures covers it";
    EXPECT_FALSE(lcd.meets(bar));
    EXPECT_GE(lcd.top, notice.bottom);
    EXPECT_LE(lcd.right, size.width);
    EXPECT_GT(lcd.right - lcd.left, 63);  // at least one screen pixel an LCD pixel
    // The bar: one line, the status readable beside both buttons, nothing past the edge.
    EXPECT_GE(status.right - status.left, 60) << "the status has no room";
    EXPECT_EQ(save.top, full.top) << "the buttons wrap";
    EXPECT_GE(save.top, bar.top);
    EXPECT_LE(full.bottom, bar.bottom);
    EXPECT_LE(full.right, size.width);
    EXPECT_LE(bar.bottom, size.height);
    // What the screen shows in the picture's box is the picture, every pixel of it.
    BrowserShot shot;
    ASSERT_TRUE(browser_screenshot(&browser, &shot));
    const int left = static_cast<int>(lcd.left), top = static_cast<int>(lcd.top);
    const int scale = static_cast<int>(lcd.right - lcd.left) / 64;
    ASSERT_EQ(lcd.left, left);  // on whole pixels, so each LCD pixel is a sharp square
    ASSERT_EQ(lcd.top, top);
    ASSERT_LE(top + 48 * scale, shot.height);
    ASSERT_LE(left + 64 * scale, shot.width);
    int wrong = 0;
    for (int y = 0; y < 48 * scale; ++y)
      for (int x = 0; x < 64 * scale; ++x)
        wrong += !(dark(picture, x / scale, y / scale) ? shot.black(left + x, top + y)
                                                       : shot.white(left + x, top + y));
    EXPECT_EQ(wrong, 0);
  }
  browser_stop(&browser);
  grab_serve_stop(&grab);
}

}  // namespace
