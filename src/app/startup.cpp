// Start-up of the screen, the interrupt hooks, the serial port and the windows, and the stop
// steps that undo them in reverse order in front of the directory restore and cfg_save.
#include "app/app.h"
#include "link/serial.h"
#include "link/ticks.h"
#include "platform/dos.h"
#include "platform/timer_modes.h"
#include "shell/bars.h"
#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/stack.h"
#include "ui/window.h"

namespace {

constexpr char adapter_refusal[] = "This program requires an EGA, MCGA or VGA video adapter.\n";
constexpr char out_of_memory[] = "Not enough available memory to run program.\n\n";

}  // namespace

void startup_screen() {
  esc_watch_off();
  vid_init();
  if (!display_info.ega_class_active) {
    // Nothing is installed yet: no shutdown, no name line.
    dos_write_stdout(adapter_refusal);
    dos_exit(255);
  }
  vid_load_charset();
  cursor_show(0);
  break_hook_install();
  tick_hook_install();
  kbd_hook_install();
  timer_rate_mode();  // only once all three hooks are in place
}

int16_t startup_devices() {
  if (com_open(settings.port) == 0) shell.port_open = 1;
  if (pulldowns_create() != 0 || popups_create() != 0) return -1;
  const int16_t grey = static_cast<int16_t>(palette.light_grey);
  const int16_t blue = static_cast<int16_t>(palette.blue);
  scr_fill(0, 0, 79, 24, grey, blue, ' ');
  scr_box(0, 0, 79, 4, 'd', 'd', static_cast<int16_t>(palette.yellow), blue);
  main_bar_draw();
  if (win_backdrop(80, 25) < 0) return -1;
  return 0;
}

void startup_fail() {
  shutdown();
  dos_write_stdout(out_of_memory);
  write_name_and_notice();
  dos_exit(255);
}

void stop_steps() {
  if (shell.port_open) {
    com_close();
    shell.port_open = 0;
  }
  tick_hook_remove();
  kbd_hook_remove();
  timer_square_mode();
  break_hook_remove();
  vid_restore();
}
