// rz31grab --watch in a real terminal (tmux) against rz31sim on a pty named by a link, as udev
// names an adapter: the lopsided fixture drawn at 80 x 25 and, after the terminal grows, twice
// as large; s saves a PNG of the picture; q and SIGTERM give the terminal back as it was; a
// calculator that goes away is told in plain words, and one that comes back on the same name
// brings the picture back with no key pressed.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "grab_pictures.h"
#include "host_files.h"
#include "rz31sim_spawn.h"
#include "tmux_session.h"

namespace {

const std::string fixtures = DORVAS_TEST_DATA;
const std::string picture = lopsided_p1;
const Bitmap lopsided = from_pbm(get_file(fixtures + "/tools/fixtures/lopsided.pbm"));

struct WatchRun {
  // The run's directory, taken away last: the tmux server's socket is in it, and a server
  // whose socket went first can no longer be told to stop.
  HostTempDir run_dir{"rz31grab-watch"};
  std::string dir;
  std::string link;
  TmuxSession tmux;
  Rz31simChild sim;

  WatchRun() : dir(run_dir.path), link(dir + "/ttyUSB0"), tmux(dir) {}
  ~WatchRun() { rz31sim_stop(&sim); }

  // A new calculator, and the link pointed at it.
  bool plug_in() {
    rz31sim_stop(&sim);
    sim = rz31sim_start(RZ31SIM, picture.c_str(), "none", "9600");
    unlink(link.c_str());
    return !sim.pty.empty() && symlink(sim.pty.c_str(), link.c_str()) == 0;
  }

  // rz31grab --watch between two readings of the terminal's settings; env: assignments for it.
  bool start(const std::string& env = "") {
    const std::string line = "{ stty -g >stty-before; " + env + " " + TmuxSession::quote(RZ31GRAB) +
                             " --watch -p " + TmuxSession::quote(link) +
                             "; echo $? >grab-status; stty -g >stty-after; }";
    return tmux.start(line, dir);
  }

  // The exit status, once the terminal's settings were read again; -1 at the deadline.
  int status() {
    if (!TmuxSession::poll(10000, [&] { return !get_file(dir + "/stty-after").empty(); })) return -1;
    return std::atoi(get_file(dir + "/grab-status").c_str());
  }
  bool terminal_restored() {
    const std::string before = get_file(dir + "/stty-before");
    return !before.empty() && before == get_file(dir + "/stty-after");
  }

  std::vector<std::string> rows() {
    std::vector<std::string> out;
    std::istringstream in(tmux.screen());
    for (std::string row; std::getline(in, row);) out.push_back(row);
    return out;
  }

  // The pane's rows with a reversed blank read as '#' (the reverse state from the SGR
  // sequences tmux writes for each cell's attributes; -N keeps a reversed blank that ends a
  // row, which tmux would trim as trailing space).
  std::vector<std::string> styled_rows() {
    std::string text;
    tmux.tmux({"capture-pane", "-p", "-e", "-N", "-t", "0"}, &text);
    std::vector<std::string> out(1);
    bool reverse = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        while (!out.back().empty() && out.back().back() == ' ') out.back().pop_back();
        out.emplace_back();
      } else if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
        const size_t end = text.find('m', i);
        if (end == std::string::npos) break;
        std::istringstream params(text.substr(i + 2, end - i - 2));
        for (std::string p; std::getline(params, p, ';');) {
          if (p == "7") reverse = true;
          if (p == "0" || p == "27" || p.empty()) reverse = false;
        }
        i = end;
      } else {
        out.back() += text[i] == ' ' && reverse ? '#' : text[i];
      }
    }
    return out;
  }

  int frames() {
    const std::vector<std::string> r = rows();
    const size_t at = r.empty() ? std::string::npos : r.back().find("frames ");
    return at == std::string::npos ? -1 : std::atoi(r.back().c_str() + at + 7);
  }

  pid_t grab_pid() {
    const int shell = tmux.pane_pid();
    return std::atoi(
        get_file("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children").c_str());
  }
};

// The fixture in half blocks, each pixel k columns by k half rows, at column left (the pane
// drops blanks at the ends of its rows).
// In a locale without the half blocks, a cell is blank, '_' (lower half dark), '"' (upper) or a
// reversed blank, read as '#'.
std::vector<std::string> expected_rows(int k, int left, bool half_blocks = true) {
  static const char* const blocks[4] = {" ", "\u2584", "\u2580", "\u2588"};
  static const char* const narrow[4] = {" ", "_", "\"", "#"};
  auto dark = [](int x, int y) { return lopsided.dark[y * lopsided.width + x] != 0; };
  std::vector<std::string> rows;
  for (int r = 0; r < lopsided.height * k / 2; ++r) {
    std::string row(static_cast<size_t>(left), ' ');
    // One index a cell, worked out step by step: g++ 12 with -fsanitize=undefined miscompiles
    // the one-line form (every cell read as dark).
    const char* const* cells = half_blocks ? blocks : narrow;
    for (int c = 0; c < lopsided.width * k; ++c) {
      const int x = c / k, upper = 2 * r / k, lower = (2 * r + 1) / k;
      row += cells[(dark(x, upper) ? 2 : 0) + (dark(x, lower) ? 1 : 0)];
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// The picture rows of the pane from row top equal the expected ones.
bool shows(WatchRun& w, const std::vector<std::string>& want, int top) {
  return TmuxSession::poll(5000, [&] {
    const std::vector<std::string> got = w.rows();
    if (got.size() < want.size() + top) return false;
    for (size_t i = 0; i < want.size(); ++i)
      if (got[top + i] != want[i]) return false;
    return true;
  });
}

TEST(Rz31grabWatch, DrawsTheFixtureAtTwoSizesSavesItAndQuitsCleanly) {
  WatchRun w;
  ASSERT_TRUE(w.plug_in());
  ASSERT_TRUE(w.start());
  // 80 x 25: one column and one half row a pixel, centred, the status line below.
  EXPECT_TRUE(shows(w, expected_rows(1, 8), 0)) << w.tmux.screen();
  EXPECT_TRUE(w.tmux.wait_for("picture received")) << w.tmux.screen();
  EXPECT_NE(w.rows().back().find(w.link), std::string::npos);
  EXPECT_NE(w.rows().back().find("/s"), std::string::npos);  // frames a second

  w.tmux.keys("s");
  ASSERT_TRUE(w.tmux.wait_for("saved rz31grab-001.png")) << w.tmux.screen();
  const Bitmap saved = from_png(get_file(w.dir + "/rz31grab-001.png"));
  expect_scaled(saved, lopsided, 4);

  // 160 x 60: two columns and two half rows a pixel.
  w.tmux.tmux({"resize-window", "-t", "0", "-x", "160", "-y", "60"});
  EXPECT_TRUE(shows(w, expected_rows(2, 16), 5)) << w.tmux.screen();

  w.tmux.keys("q");
  EXPECT_EQ(w.status(), 0) << w.tmux.err();
  EXPECT_TRUE(w.terminal_restored());
}

TEST(Rz31grabWatch, GoesOnByItselfWhenTheCalculatorComesBackAndSigtermRestores) {
  WatchRun w;
  ASSERT_TRUE(w.plug_in());
  ASSERT_TRUE(w.start());
  ASSERT_TRUE(shows(w, expected_rows(1, 8), 0)) << w.tmux.screen();

  // The adapter pulled out: its device and udev's link to it go. (A pty's number is free for
  // the next program at once, so the link must not stay to point at someone else's.)
  rz31sim_stop(&w.sim);
  unlink(w.link.c_str());
  EXPECT_TRUE(w.tmux.wait_for("adapter unplugged")) << w.tmux.screen();
  EXPECT_TRUE(shows(w, expected_rows(1, 8), 0));  // the last picture stays
  const int frames_before = w.frames();

  ASSERT_TRUE(w.plug_in());  // plugged in again, under the same name
  EXPECT_TRUE(w.tmux.wait_for("picture received")) << w.tmux.screen();
  EXPECT_TRUE(TmuxSession::poll(5000, [&] { return w.frames() > frames_before; }));

  const pid_t pid = w.grab_pid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(w.status(), 128 + SIGTERM);
  EXPECT_TRUE(w.terminal_restored());
}

// LANG=C: no half blocks to write, so the picture in blanks, halves and reversed blanks; the
// lopsided fixture exactly, and the sim's own graph as something else again.
TEST(Rz31grabWatch, DrawsThePictureInTheCLocale) {
  WatchRun w;
  ASSERT_TRUE(w.plug_in());
  ASSERT_TRUE(w.start("LANG=C LC_ALL=C"));
  const std::vector<std::string> want = expected_rows(1, 8, false);
  const bool drawn = TmuxSession::poll(5000, [&] {
    const std::vector<std::string> got = w.styled_rows();
    return got.size() > want.size() && std::equal(want.begin(), want.end(), got.begin());
  });
  EXPECT_TRUE(drawn) << w.tmux.screen();
  w.tmux.keys("q");
  EXPECT_EQ(w.status(), 0) << w.tmux.err();

  WatchRun graph;
  graph.sim = rz31sim_start(RZ31SIM, nullptr, "none", "9600");
  ASSERT_FALSE(graph.sim.pty.empty());
  ASSERT_EQ(symlink(graph.sim.pty.c_str(), graph.link.c_str()), 0);
  ASSERT_TRUE(graph.start("LANG=C LC_ALL=C"));
  ASSERT_TRUE(graph.tmux.wait_for("picture received")) << graph.tmux.screen();
  const std::vector<std::string> got = graph.styled_rows();
  ASSERT_GT(got.size(), want.size());
  EXPECT_FALSE(std::equal(want.begin(), want.end(), got.begin()));
  int dark = 0;
  for (size_t r = 0; r < want.size(); ++r)
    dark += static_cast<int>(std::count(got[r].begin(), got[r].end(), '#'));
  EXPECT_GT(dark, 20) << graph.tmux.screen();
  graph.tmux.keys("q");
  EXPECT_EQ(graph.status(), 0);
}

// Without --watch, on a terminal: a bar on standard error while the reply comes (the slow
// calculator holds it half way for 1.7 s), gone once the picture is stored.
TEST(Rz31grabWatch, AProgressBarWhileTheReplyArrives) {
  WatchRun w;
  w.sim = rz31sim_start(RZ31SIM, picture.c_str(), "slow", "9600");
  ASSERT_FALSE(w.sim.pty.empty());
  const std::string line = "{ " + TmuxSession::quote(RZ31GRAB) + " -p " + TmuxSession::quote(w.sim.pty) +
                           " -o shot.png 2>&1; echo $? >grab-status; stty -g >stty-after; }";
  ASSERT_TRUE(w.tmux.start(line, w.dir));
  EXPECT_TRUE(w.tmux.wait_for("[################", 10000)) << w.tmux.screen();
  EXPECT_EQ(w.status(), 0);
  EXPECT_TRUE(w.tmux.wait_gone("%")) << w.tmux.screen();
  EXPECT_TRUE(host_exists(w.dir + "/shot.png"));
}

}  // namespace
