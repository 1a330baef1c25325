// Runs of the whole program on the sim: scripted keys, and a look at the screen and the shell's
// state shortly after each key (taken from the machine's timer queue, inside the run).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_drives.h"
#include "platform/sim/sim_screen.h"
#include "platform/uart8250.h"
#include "shell/shell_state.h"

// Key words as the keyboard gives them.
namespace kw {
constexpr uint16_t a = 0x1E61, c = 0x2E63, e = 0x1265, l = 0x266C, m = 0x326D, n = 0x316E;
constexpr uint16_t o = 0x186F, p = 0x1970, s = 0x1F73, t = 0x1474, u = 0x1675, v = 0x2F76;
constexpr uint16_t x = 0x2D78, y = 0x1579;
constexpr uint16_t A = 0x1E41, C = 0x2E43, E = 0x1245, L = 0x264C, M = 0x324D, O = 0x184F;
constexpr uint16_t P = 0x1950, T = 0x1454, U = 0x1655, V = 0x2F56, X = 0x2D58;
constexpr uint16_t d1 = 0x0231, d2 = 0x0332, d3 = 0x0433, d4 = 0x0534;
constexpr uint16_t space = 0x3920, enter = 0x1C0D, esc = 0x011B, ctrl_c = 0x2E03;
constexpr uint16_t backspace = 0x0E08, del = 0x5300, tab = 0x0F09;
constexpr uint16_t f1 = 0x3B00, f3 = 0x3D00, f5 = 0x3F00, f10 = 0x4400;
constexpr uint16_t up = 0x4800, down = 0x5000, left = 0x4B00, right = 0x4D00;
}  // namespace kw

// The host path of a file or folder on a sim drive.
inline std::string host(char drive, const std::string& rel) {
  return std::string(sim_drive_dir(drive)) + "/" + rel;
}

// Key words for a text as typed (letters, digits, the few signs paths need).
inline std::vector<uint16_t> typed(const std::string& text) {
  std::vector<uint16_t> words;
  for (char ch : text) words.push_back(static_cast<uint16_t>(0x1000 | static_cast<uint8_t>(ch)));
  return words;
}

// The screen and the shell's state at one moment.
struct Look {
  std::string rows[25];
  uint8_t attrs[25][80];
  Settings settings;
  ShellState shell;
  HiddenSequence hidden;
  int cursor_col, cursor_row;  // the BIOS cursor of page 0
  uint8_t ier[4];              // each UART's interrupt enable register: non-zero while open

  std::string field() const { return at(7, 19, 63); }  // the path entry field
  std::string at(int col, int row, size_t n) const { return rows[row].substr(col, n); }
  uint8_t attr(int col, int row) const { return attrs[row][col]; }
};

// A run: keys 3 s apart from 3 s on (long after start-up has reached the main loop), a look
// 2.5 s after each one (looks[0] before the first key), and actions at chosen moments.
class Script {
 public:
  explicit Script(std::vector<uint16_t> words) : words_(std::move(words)) {}
  Script& then(std::initializer_list<uint16_t> more) {
    words_.insert(words_.end(), more);
    return *this;
  }
  Script& then(const std::vector<uint16_t>& more) {
    words_.insert(words_.end(), more.begin(), more.end());
    return *this;
  }
  // action runs on the machine's timer queue 2.5 s after key number `after_key` (0-based),
  // before that key's look is taken.
  Script& at_key(size_t after_key, std::function<void()> action) {
    actions_.push_back({after_key, std::move(action)});
    return *this;
  }

  // Boots nothing: the test prepares the sim (sim_boot, peers, files) first. Returns the
  // program's exit code.
  int run(std::initializer_list<const char*> args = {}) {
    std::vector<const char*> argv{"DORVAS"};
    argv.insert(argv.end(), args);
    argv.push_back(nullptr);
    const uint64_t t0 = pc_now_ns() + key_gap;
    for (size_t i = 0; i < words_.size(); ++i) sim_key_at(t0 + i * key_gap, words_[i]);
    looks.clear();
    looks.reserve(words_.size() + 1);
    current_ = this;
    next_look_ = 0;
    first_ = t0 - look_delay;
    timer_ = pc_timer_new(&Script::on_timer, nullptr);
    pc_timer_arm(timer_, first_);
    const int code = sim_run(dorvas_main, static_cast<int>(argv.size() - 1), argv.data());
    pc_timer_disarm(timer_);
    current_ = nullptr;
    return code;
  }

  std::vector<Look> looks;

 private:
  // Opening a port waits for a quiet line, up to 36 ticks (about two seconds): room enough for
  // that before each look. Virtual time costs nothing.
  static constexpr uint64_t key_gap = 3 * sim_s;
  static constexpr uint64_t look_delay = 2500 * sim_ms;

  struct Action {
    size_t after_key;
    std::function<void()> fn;
  };

  static void on_timer(void*) {
    Script& s = *current_;
    const size_t k = s.next_look_;  // look k is taken after key k - 1
    for (Action& a : s.actions_)
      if (k >= 1 && a.after_key == k - 1) a.fn();
    Look l{};
    for (int r = 0; r < 25; ++r) {
      char text[133];
      sim_screen_line(r, text);
      l.rows[r] = text;
      for (int c = 0; c < 80; ++c) l.attrs[r][c] = sim_screen_attr(c, r);
    }
    l.settings = settings;
    l.shell = shell;
    l.hidden = hidden;
    l.cursor_col = pc_peekb(pc_bda_seg, 0x50);
    l.cursor_row = pc_peekb(pc_bda_seg, 0x51);
    for (int com = 1; com <= 4; ++com) l.ier[com - 1] = uart_ier(com);
    s.looks.push_back(l);
    ++s.next_look_;
    if (s.next_look_ <= s.words_.size()) pc_timer_arm(s.timer_, s.first_ + s.next_look_ * key_gap);
  }

  std::vector<uint16_t> words_;
  std::vector<Action> actions_;
  size_t next_look_ = 0;
  uint64_t first_ = 0;
  int timer_ = -1;
  static inline Script* current_ = nullptr;
};

// Exit, Yes: the way a run ends.
inline std::vector<uint16_t> quit() { return {kw::x, kw::y}; }

// Scripts Exit, Yes for a run the test starts itself.
inline void quit_keys() {
  const uint64_t t = pc_now_ns() + sim_s;
  sim_key_at(t, kw::x);
  sim_key_at(t + 100 * sim_ms, kw::y);
}
