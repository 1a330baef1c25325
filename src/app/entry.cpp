// The program entry and exit: where the user was, the screen and hooks, the critical-error hook,
// the settings block, the command-line switches, the port and windows and the main menu, and at
// the end the stop steps, the way back, the console text and the exit code.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "shell/shell_state.h"

// "DORVAS 1.0", a line break and the 72-character rights notice: an 18-character rights
// phrase, a comma and a blank, the 30-character holder, the 22-character reserved clause.
const char name_and_notice[] =
    "DORVAS 1.0\n"
    "Copyright (c) 2026, Merida Link Software Group Ltd  All rights reserved.";
static_assert(sizeof name_and_notice - 1 == 11 + 72);

namespace {

struct EntryState {
  bool stopping;  // shutdown has begun: a power-off meanwhile must not run it again
};

EntryState entry;
PcResetHook reset_hook{[] { entry = {}; }};

struct Switch {
  const char* text;
  int16_t port;     // 0: not a port switch
  int16_t printer;  // -1: not a printer switch
};

constexpr Switch switches[] = {
    {"c1", 1, -1}, {"c2", 2, -1}, {"c3", 3, -1}, {"c4", 4, -1}, {"ep", 0, 0}, {"lj", 0, 1},
};

// The switch an argument is (whole-argument matches only, either case); null for none.
const Switch* switch_of(const char* argument) {
  char arg[3];
  if (std::strlen(argument) != 2) return nullptr;
  for (int k = 0; k < 2; ++k) {
    const char c = argument[k];
    arg[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  arg[2] = '\0';
  for (const Switch& s : switches)
    if (std::strcmp(arg, s.text) == 0) return &s;
  return nullptr;
}

// Last to first, so that of two switches setting the same thing the earlier one wins.
void apply_switches(int argc, char** argv) {
  for (int i = argc - 1; i >= 1; --i) {
    const Switch* s = switch_of(argv[i]);
    if (!s) continue;
    if (s->port) settings.port = s->port;
    if (s->printer >= 0) settings.printer_type = s->printer;
  }
}

// SIGTERM and SIGHUP: the machine's power switch runs the same orderly exit, unless it is
// already under way.
void power_off() {
  if (!entry.stopping) shutdown();
}

}  // namespace

bool dorvas_takes(const char* argument) { return switch_of(argument) != nullptr; }

bool shell_get_dir(char out[67]) {
  const DosResult drive = dos_get_drive();
  char path[64];
  if (dos_getcwd(0, path).carry) return false;
  std::snprintf(out, 67, "%c:\\%s", 'A' + (drive.ax & 0xFF), path);
  return true;
}

void critical_error_handler(uint16_t ax, uint16_t di, const uint8_t* device_header) {
  (void)device_header;
  shell.crit_flag = 1;
  shell.crit_device = ax;
  shell.crit_code = di;
}

void write_name_and_notice() {
  char line[sizeof name_and_notice + 1];
  std::snprintf(line, sizeof line, "%s\n", name_and_notice);
  dos_write_stdout(line);
}

void shutdown() {
  entry.stopping = 1;
  stop_steps();
  if (!dos_chdir(shell.start_dir).carry && shell.start_drive != shell.current_drive) {
    dos_select_drive(static_cast<uint8_t>(shell.start_drive - 'A'));
    shell.current_drive = shell.start_drive;
  }
  cfg_save();
}

int dorvas_main(int argc, char** argv) {
  // 1. Where the user is: directory and drive.
  if (!shell_get_dir(settings.data_dir)) settings.data_dir[0] = '\0';
  std::memcpy(shell.start_dir, settings.data_dir, sizeof shell.start_dir);
  shell.start_drive = static_cast<uint16_t>('A' + (dos_get_drive().ax & 0xFF));
  shell.current_drive = shell.start_drive;

  // 2. Program-wide flags.
  shell.port_open = 0;
  shell.prn_init_pending = 1;

  // 3. Screen and interrupt hooks; refuses here without an EGA-class adapter.
  startup_screen();

  // 4. Disk errors come back to the program, never as a DOS prompt.
  dos_set_crit_handler(critical_error_handler);

  // 5. Defaults, then the settings block.
  settings.printer_type = 0;
  settings.port = 1;
  cfg_load();

  // 6. The command-line switches.
  apply_switches(argc, argv);
  pc_on_power_off(power_off);

  // 7. Port, pull-downs, windows, base screen; then the main menu until Exit.
  if (startup_devices() != 0) startup_fail();
  shell.quit = 0;
  main_loop();

  // 8. Normal end.
  shutdown();
  write_name_and_notice();
  dos_exit(0);
}
