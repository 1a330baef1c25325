// The host terminal's cost: bytes sent to the terminal to show and hide a 16x5 pull-down over
// the backdrop and for a full repaint, and the CPU a program uses while it waits 10 s at a
// key prompt. The terminal is a pty whose other end this program reads and counts.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "e2e/demo_menu.h"
#include "platform/host/host.h"
#include "platform/host/terminal/terminal.h"
#include "platform/keyboard.h"
#include "platform/pc.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/menu.h"
#include "ui/stack.h"
#include "ui/text.h"

namespace {

int master_fd = -1;

// Bytes the terminal received since the last call.
long drain() {
  long total = 0;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(master_fd, buf, sizeof buf);
    if (n <= 0) return total;
    total += n;
  }
}

// One idle turn of the CPU: the terminal sends what changed.
long idle_and_count() {
  pc_idle();
  return drain();
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wall_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

void paint_main_screen(uint8_t fill) {
  scr_fill(0, 0, 79, 24, 7, 1, fill);
  scr_box(0, 2, 79, 24, 'd', 'd', 14, 1);
  scr_fill(0, 0, 79, 0, 0, 7, ' ');
  for (int row = 3; row < 24; ++row)
    for (int col = 1; col < 79; col += 9) scr_fill(col, row, col + 3, row, 15, 1, 'A' + row);
}

}  // namespace

int main() {
  int slave_fd = -1;
  winsize ws{25, 80, 0, 0};
  if (openpty(&master_fd, &slave_fd, nullptr, nullptr, &ws) != 0) {
    std::perror("openpty");
    return 2;
  }
  fcntl(master_fd, F_SETFL, O_NONBLOCK);
  setenv("TERM", "xterm-256color", 1);
  host_boot();
  host_terminal_attach("vga", slave_fd, slave_fd);
  vid_init();
  vid_load_charset();
  cursor_show(0);
  paint_main_screen(' ');
  Window* menu = nullptr;
  menu_create(&menu, &demo_menu_def, 0, 0);
  const long first = idle_and_count();
  win_backdrop(80, 25);

  const long show = (win_show(menu, 1, 1, 1), idle_and_count());
  const long hide = (win_hide(menu), idle_and_count());
  paint_main_screen(0xB1);  // every cell changes
  const long repaint = idle_and_count();

  // A key prompt: the program waits in the BIOS until a key comes 10 s later.
  const int key_timer = pc_timer_new([](void*) { kbd_dev_push({KeyEventKind::press, 0x1C0D}); }, nullptr);
  pc_timer_arm(key_timer, pc_now_ns() + 10ull * 1000000000ull);
  const double cpu0 = cpu_seconds(), wall0 = wall_seconds();
  kbd_poll(0);
  const double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
  const double share = 100.0 * cpu / wall;

  vid_restore();
  drain();
  std::printf("%-44s %8s %10s\n", "figure", "value", "target");
  std::printf("%-44s %8ld %10s\n", "bytes: first draw after the take-over", first, "-");
  std::printf("%-44s %8ld %10s\n", "bytes: 16x5 pull-down show + hide", show + hide, "<= 1024");
  std::printf("%-44s %8ld %10s\n", "bytes: full repaint (all 2000 cells)", repaint, "<= 16384");
  std::printf("%-44s %7.3f%% %10s\n", "CPU at a key prompt, 10 s", share, "<= 0.5%");
  const bool ok = show + hide <= 1024 && repaint <= 16384 && share <= 0.5;
  std::printf("%s\n", ok ? "all within target" : "OVER TARGET");
  pc_exit(ok ? 0 : 1);
}
