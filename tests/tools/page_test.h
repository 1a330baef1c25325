// A test of rz31grab --serve's page in a real browser: a temporary folder, a browser window
// of the test's size, and what serves the page (rz31grab, the rz31sim behind it), each ended
// however the test ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "browser.h"
#include "fixtures.h"
#include "grab_serve.h"
#include "rz31sim_spawn.h"

class PageTest : public ::testing::Test {
 protected:
  PageTest(const char* name, int width, int height) : temp(name), width_(width), height_(height) {}
  void SetUp() override {
    ASSERT_FALSE(tmp.empty());
    std::string why;
    ASSERT_EQ(browser_start(&browser, width_, height_, &why), 0) << why;
  }
  void TearDown() override {
    browser_stop(&browser);
    grab_serve_stop(&grab);
    rz31sim_stop(&sim);
  }

  // rz31grab --serve on the calculator at port, serving at address; url, its page.
  void serve(const std::string& port, const std::string& address = "0") {
    grab = grab_serve_start({"--port", port, "--serve", address}, tmp + "/stderr");
    ASSERT_GT(grab.port, 0) << grab.said;
    url = "http://127.0.0.1:" + std::to_string(grab.port) + "/";
  }

  const HostTempDir temp;
  const std::string tmp = temp.path;
  Browser browser;
  GrabServer grab;
  Rz31simChild sim;
  std::string url;

 private:
  const int width_, height_;
};
