// The host's main: the machine boots with its options, then the program entry runs.
#include <cstdio>

#include "app/app.h"
#include "app/kept_dir_notice.h"
#include "platform/host/host.h"
#include "platform/host/machine/drives.h"
#include "platform/host/machine/machine_conf.h"
#include "platform/host/machine/options.h"
#include "platform/host/printer/printer.h"
#include "platform/host/serial/serial.h"
#include "platform/host/terminal/terminal.h"

int main(int argc, char** argv) {
  MachineOptions opts{};
  const int parsed = machine_parse(argc, argv, &opts);
  if (parsed == 1) return 0;                    // --help or --version
  if (parsed != 0) return 2;                    // a bad machine option, already reported
  if (machine_conf_fold(&opts) != 0) return 2;  // the configuration file under the command line
  if (opts.show_machine) {                      // each binding as the program finds it, refused ones too
    machine_show(opts, stdout);
    const int serial = host_serial_check(opts);
    return host_drives_check(opts) != 0 ? 2 : serial;
  }
  if (host_serial_check(opts) != 0) return 2;  // a --comN value wrong in its own text
  // Refusals come before anything is touched: no screen taken, no file made or saved.
  if (host_drives_check(opts) != 0) return 2;

  // The program ignores words that are none of its switches without a word: say so now.
  machine_warn_ignored(opts.program_argc, opts.program_argv, dorvas_takes);

  host_boot();
  host_drives_boot(opts);
  kept_dir_notice();  // before the bindings' own refusals, which then stand on the notice row
  // The bindings of the PC's devices, one line each (each reads its own option fields):
  host_serial_boot(opts);
  host_printer_boot(opts);
  host_terminal_boot(opts);

  return dorvas_main(opts.program_argc, opts.program_argv);
}
