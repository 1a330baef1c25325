/*
 * Boots a simulated PC for the output tests, scripts its keyboard and looks at its screen and C:
 * drive. The key helpers queue presses ahead of time and return the last one's time, so calls
 * chain into one script that plays once the code under test waits. A screen picture goes the same
 * way: a request leaves its target in a shared pointer and arms a timer, whose callback fills it
 * in. Both need a boot first, as that creates the timer.
 */
#include "output_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "app/app.h"
#include "host_files.h"
#include "link/serial.h"
#include "platform/bios_video.h"
#include "platform/dos.h"
#include "platform/peer_line.h"
#include "platform/sim/sim_drives.h"
#include "platform/sim/sim_screen.h"
#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/stack.h"

namespace {

constexpr uint64_t key_gap_ns = 20 * sim_ms;

// Holds one target at a time: a second request before the timer fires takes the place of the
// first. The ScreenShot must live until then.
ScreenShot* pending_shot;
int shot_timer = -1;

void take_shot(void*) {
  ScreenShot* s = pending_shot;
  for (int r = 0; r < 25; ++r) {
    s->rows[r] = screen_row(r);
    for (int c = 0; c < 80; ++c) s->cells[r][c] = sim_screen_cell(c, r);
  }
  uint16_t cx = 0, dx = 0;
  // dx packs the row above the column: 0x0510 gives row 5, column 16. Visibility comes from
  // display_info, not from cx.
  bios_video_get_cursor(0, &cx, &dx);
  s->cursor_visible = display_info.cursor_shape != 0;
  s->cursor_col = dx & 0xFF;
  s->cursor_row = dx >> 8;
  s->taken = true;
}

std::string host_path(const char* name) { return std::string(sim_drive_dir('C')) + "/" + name; }

}  // namespace

void output_boot() {
  sim_boot();
  startup_screen();  // adapter, mode, character set, cursor, hooks and timer as the program has them
  dos_set_crit_handler(critical_error_handler);
  ASSERT_EQ(popups_create(), 0);
  scr_fill(0, 0, 79, 24, palette.light_grey, palette.blue, ' ');
  scr_box(0, 0, 79, 4, 'd', 'd', palette.yellow, palette.blue);
  ASSERT_GT(win_backdrop(80, 25), 0);
  shot_timer = pc_timer_new(take_shot, nullptr);
}

void copy_display_boot(const uint8_t* picture, CalcFault fault) {
  output_boot();
  sim_set_date_time(2031, 3, 7, 9, 5, 30);
  ASSERT_EQ(pulldowns_create(), 0);
  peer_line_calc(1, picture, fault);
  settings.port = 1;
  settings.printer_type = 1;
  shell.prn_init_pending = 1;
  ASSERT_EQ(com_open(1), 0);
  shell.port_open = 1;
}

uint64_t keys_from(uint64_t when, std::initializer_list<uint16_t> words) {
  // Steps before queuing: from 100 ms, two words land at 120 and 140, and 140 is returned. An
  // empty list returns when unchanged.
  for (uint16_t w : words) sim_key_at(when += key_gap_ns, w);
  return when;
}

uint64_t keys(std::initializer_list<uint16_t> words) { return keys_from(pc_now_ns(), words); }

uint64_t type_text(uint64_t when, const char* text) {
  // The scan codes do not matter to the dialogs; the character does.
  for (const char* p = text; *p; ++p) sim_key_at(when += key_gap_ns, static_cast<uint8_t>(*p));
  return when;
}

std::string screen_row(int row) {
  char text[133];
  sim_screen_line(row, text);
  return std::string(text, 80);  // NUL characters stay in the text
}

void screen_shot_at(uint64_t when_ns, ScreenShot* shot) {
  pending_shot = shot;
  pc_timer_arm(shot_timer, when_ns);
}

std::string read_drive_file(const char* name) { return get_file(host_path(name)); }

bool drive_file_exists(const char* name) {
  struct stat st;
  return stat(host_path(name).c_str(), &st) == 0;
}

std::string fixture(const char* path) {
  const std::string full = std::string(DORVAS_OUTPUT_FIXTURES) + "/" + path;
  // ASSERT_TRUE cannot be used in a function returning a value, so a missing file is recorded and
  // the read still runs.
  EXPECT_TRUE(host_exists(full)) << path;
  return get_file(full);
}

void write_drive_file(const char* name, const std::string& bytes) { put_file(host_path(name), bytes); }
