// From a picture's last byte on the wire to the browser's page showing it, as a ratio to one
// frame time (0.41 s at 9600 baud); target <= 0.25.
//
//   ./build/serve_latency_bench [pictures]     (default 20)
//
// rz31sim --alternate on a pty plays a calculator whose picture changes every reply; between it
// and rz31grab --serve the benchmark relays the bytes through a pty of its own, a wire tap that
// notes the wall time of each reply's last byte. Headless Chromium shows the page; the page
// notes (Date.now(), the same clock) when each picture reached the screen.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "browser.h"
#include "fixtures.h"
#include "grab_serve.h"
#include "host_files.h"
#include "rz31sim_spawn.h"
#include "wire_tap.h"

namespace {

constexpr double frame_ms = 410.0;

int64_t wall_ms() { return wire_now_ms(); }

}  // namespace

int main(int argc, char** argv) {
  const int pictures = argc > 1 ? std::atoi(argv[1]) : 20;
  const HostTempDir temp("rz31-latency");
  if (temp.path.empty()) return 1;
  const std::string& tmp = temp.path;

  Rz31simChild sim =
      rz31sim_start(RZ31SIM, lopsided_raw.c_str(), "none", "9600", put_lopsided_negative(tmp).c_str());
  WireTap tap;
  if (sim.pty.empty() || !wire_tap_open(&tap, sim.pty)) {
    std::fprintf(stderr, "serve_latency_bench: rz31sim did not start\n");
    return 1;
  }
  GrabServer grab = grab_serve_start({"--port", tap.line, "--serve", "0"}, tmp + "/stderr");
  Browser browser;
  std::string why;
  if (grab.port == 0 || browser_start(&browser, 1024, 768, &why) != 0) {
    std::fprintf(stderr, "serve_latency_bench: %s%s\n", grab.said.c_str(), why.c_str());
    return 1;
  }
  browser_go(&browser, "http://127.0.0.1:" + std::to_string(grab.port) + "/");

  // The page's own record of each picture it showed; read between the tap's bytes.
  std::vector<int64_t> shown_ms;
  std::string last;
  int64_t next_look = 0;
  const int64_t until = wall_ms() + 60000;
  while (static_cast<int>(shown_ms.size()) < pictures + 2 && wall_ms() < until) {
    wire_tap_pump(&tap, 5);
    if (wall_ms() < next_look) continue;
    next_look = wall_ms() + 40;
    const nlohmann::json v = browser_run(
        &browser,
        "const d = document.getElementById('lcd').dataset; return [d.shownFor || '', d.shownAt || '0'];");
    if (v.is_array() && v[0].get<std::string>() != last) {
      last = v[0].get<std::string>();
      shown_ms.push_back(std::atoll(v[1].get<std::string>().c_str()));
    }
  }
  browser_stop(&browser);
  grab_serve_stop(&grab);
  rz31sim_stop(&sim);

  // Each showing against the last reply that ended before it; the first two (the page loading)
  // are left out.
  std::vector<double> lag_ms;
  for (size_t i = 2; i < shown_ms.size(); ++i) {
    int64_t end = -1;
    for (int64_t e : tap.reply_end_ms)
      if (e <= shown_ms[i]) end = e;
    if (end >= 0) lag_ms.push_back(static_cast<double>(shown_ms[i] - end));
  }
  if (lag_ms.empty()) {
    std::fprintf(stderr, "serve_latency_bench: the page showed no picture\n");
    return 1;
  }
  std::sort(lag_ms.begin(), lag_ms.end());
  const double median = lag_ms[lag_ms.size() / 2], worst = lag_ms.back();
  std::printf("pictures shown: %zu (replies on the wire: %zu)\n", lag_ms.size(), tap.reply_end_ms.size());
  std::printf("last byte on the wire to the page showing it: median %.0f ms, worst %.0f ms\n", median, worst);
  std::printf("ratio to one frame time (%.0f ms): median %.3f, worst %.3f (target <= 0.25)\n", frame_ms,
              median / frame_ms, worst / frame_ms);
  return 0;
}
