// A small program that drives the toolkit on the host face, for the tests of the real
// terminal: start-up as the program does it (refusal without an EGA-class adapter), a painted
// screen with a frame, a pull-down menu, and a key loop that logs each key word.
//   term_demo [--display NAME] [--log FILE] [--pid FILE]
// Keys: Ctrl-X ends normally, Ctrl-K crashes (SIGSEGV), Ctrl-B beeps; F2 shows the menu;
// Ctrl-U shows the text cursor; Ctrl-N gives a host notice (with an escape sequence in it, as a
// device name may carry one); Ctrl-P busies the CPU (pumping, never idling, as a print does) until the next
// key; Ctrl-W hangs in a wait that every signal resumes, never reaching a delivery point again.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "demo_menu.h"
#include "platform/dos.h"
#include "platform/host/host.h"
#include "platform/host/notice.h"
#include "platform/host/terminal/terminal.h"
#include "platform/pc.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/menu.h"
#include "ui/stack.h"
#include "ui/text.h"

namespace {

constexpr const char* refusal = "This program requires an EGA, MCGA or VGA video adapter.\r\n";

}  // namespace

int main(int argc, char** argv) {
  const char* display = nullptr;
  const char* log_path = nullptr;
  const char* pid_path = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--display")) display = argv[i + 1];
    if (!std::strcmp(argv[i], "--log")) log_path = argv[i + 1];
    if (!std::strcmp(argv[i], "--pid")) pid_path = argv[i + 1];
  }
  if (pid_path) {
    FILE* f = std::fopen(pid_path, "w");
    if (f) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  host_boot();
  host_terminal_attach(display, 0, 1);
  vid_init();
  if (!display_info.ega_class_active) {
    dos_write_stdout(refusal);
    pc_exit(255);
  }
  vid_load_charset();
  cursor_show(0);
  scr_fill(0, 0, 79, 24, 7, 1, ' ');
  scr_box(0, 0, 79, 24, 'd', 'd', 14, 1);
  scr_fill(1, 1, 78, 1, 0, 7, ' ');
  Window* menu = nullptr;
  menu_create(&menu, &demo_menu_def, 0, 0);
  Window* log_window = nullptr;
  win_create(&log_window, 40, 7);
  win_frame(log_window, &demo_frame, -1, -1, -1, -1);
  ColourPair pair{15, 4};
  win_clear(log_window, &pair, -1, -1, -1);
  win_puts(log_window, -1, 0, 14, 4, " Keys ");
  win_backdrop(80, 25);
  win_show(log_window, 20, 14, 1);
  win_gotoxy(log_window, 0, 0);
  FILE* log = log_path ? std::fopen(log_path, "w") : nullptr;
  for (;;) {
    const uint16_t key = static_cast<uint16_t>(kbd_poll(0));
    if (log) {
      std::fprintf(log, "%04X\n", key);
      std::fflush(log);
    }
    win_printf(log_window, 15, 4, "%04X ", key);
    if (key == 0x2D18) break;                                                         // Ctrl-X
    if (key == 0x250B) raise(SIGSEGV);                                                // Ctrl-K
    if (key == 0x3002) beep();                                                        // Ctrl-B
    if (key == 0x1615) cursor_show(1);                                                // Ctrl-U
    if (key == 0x310E) host_notice("--com1 /dev/ttyUSB0\x1b[2J: Permission denied");  // Ctrl-N
    if (key == 0x1117)                                                                // Ctrl-W
      for (;;) pause();
    if (key == 0x1910)  // Ctrl-P
      while (!kbd_key_waiting()) pc_charge_ns(1000);
    if (key == 0x3C00) {  // F2
      win_show(menu, 2, 2, 1);
      menu_run(menu);
      win_hide(menu);
    }
  }
  vid_restore();
  dos_write_stdout("term_demo: normal end\r\n");
  pc_exit(0);
}
