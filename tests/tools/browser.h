// A real browser for the tests: Debian's Chromium, headless, driven through chromedriver's
// WebDriver protocol over a plain socket. Each Browser has a fresh profile and download
// directory of its own and takes both away when it stops. Chromium and chromedriver are found
// on PATH (or in CHROMIUM and CHROMEDRIVER); the flags keep it off the network but for the
// page it is sent to, and --no-sandbox is given only when running as root, which Chromium
// needs there.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "fixtures.h"

struct Browser {
  int driver_pid = -1;
  int driver_port = 0;
  std::string session;
  std::unique_ptr<HostTempDir> temp;
  std::string home;  // temp's path: profile/ and downloads/
  std::string downloads;
};

// Starts chromedriver and a browser window of width x height CSS pixels. 0, or -1 with why.
int browser_start(Browser* b, int width, int height, std::string* why);
void browser_stop(Browser* b);

bool browser_go(Browser* b, const std::string& url);
bool browser_resize(Browser* b, int width, int height);
// Runs a function body in the page (WebDriver "execute/sync") and gives what it returns.
nlohmann::json browser_run(Browser* b, const std::string& body);
// Polls the function body every 20 ms until it returns true, for at most timeout_ms.
bool browser_wait(Browser* b, const std::string& body, int timeout_ms);
bool browser_click(Browser* b, const std::string& css_selector);

// The viewport as pixels: RGB, 3 bytes each, row by row.
struct BrowserShot {
  int width = 0, height = 0;
  std::string rgb;
  bool black(int x, int y) const { return pixel(x, y) == 0x000000; }
  bool white(int x, int y) const { return pixel(x, y) == 0xffffff; }
  int pixel(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    return (static_cast<unsigned char>(rgb[i]) << 16) | (static_cast<unsigned char>(rgb[i + 1]) << 8) |
           static_cast<unsigned char>(rgb[i + 2]);
  }
};
bool browser_screenshot(Browser* b, BrowserShot* out);

// A PNG file's pixels, as the shot above (for the pictures the page saves).
bool png_decode_rgb(const std::string& png, BrowserShot* out);
