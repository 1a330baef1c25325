// --show-machine: the bindings in force, each as a line the configuration file would take,
// with where it came from.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/machine/drives.h"
#include "platform/host/machine/machine_conf.h"
#include "platform/host/notice.h"
#include "platform/host/printer/printer.h"
#include "platform/host/serial/net_line.h"
#include "platform/host/serial/serial.h"
#include "platform/host/terminal/terminal.h"

namespace {

constexpr int value_column = 40;  // where the "# origin" comment starts

// The user's configuration file.
const char* conf_path() {
  static char path[PATH_MAX];
  if (!machine_conf_path(path, sizeof path)) return nullptr;
  return path;
}

void origin_text(const MachineOrigin& origin, const char* fallback, char* out, size_t size) {
  switch (origin.from) {
    case MachineFrom::command_line: std::snprintf(out, size, "command line"); break;
    case MachineFrom::file:
      std::snprintf(out, size, "%s:%d", conf_path() ? conf_path() : "machine.conf", origin.line);
      break;
    case MachineFrom::fallback: std::snprintf(out, size, "%s", fallback); break;
  }
}

// A port's binding as the program will find it: refused and why, a server and whether it
// answers, a device missing, held or no serial line, a link (a /dev/serial/by-id name) and
// where it points.
void binding_note(const char* value, char* out, size_t size) {
  out[0] = '\0';
  std::string why;
  if (serial_binding_check(value, &why) != 0) {
    std::snprintf(out, size, ", refused: %s", why.c_str());
    return;
  }
  char device[PATH_MAX];
  std::snprintf(device, sizeof device, "%s", value);
  if (char* comma = std::strchr(device, ',')) *comma = '\0';  // the cable jumpers
  NetAddress address;
  if (net_address_parse(device, &address, &why) > 0) {
    std::snprintf(out, size, ", %s", net_server_note(address));
    return;
  }
  if (device[0] != '/') return;  // calc, calc:PICTURE, none
  struct stat st = {};
  char real[PATH_MAX];
  if (lstat(device, &st) != 0) {
    std::snprintf(out, size, ", not present");
    return;
  }
  size_t n = 0;
  if (S_ISLNK(st.st_mode))
    n = static_cast<size_t>(realpath(device, real) ? std::snprintf(out, size, ", now %s", real)
                                                   : std::snprintf(out, size, ", a link to nothing now"));
  if (n >= size) return;
  if (serial_device_check(device, &why) != 0) std::snprintf(out + n, size - n, ", absent: %s", why.c_str());
}

void line(std::FILE* out, const char* option, const char* value, const char* origin) {
  char shown[PATH_MAX + 64];
  char text[PATH_MAX + 80];
  host_notice_escape(value, shown, sizeof shown);
  const int n = std::snprintf(text, sizeof text, "%s = %s", option, shown);
  char shown_origin[PATH_MAX + 64];
  host_notice_escape(origin, shown_origin, sizeof shown_origin);
  std::fprintf(out, "%s%*s # %s\n", text, n < value_column ? value_column - n : 0, "", shown_origin);
}

}  // namespace

void machine_show(const MachineOptions& opts, std::FILE* out) {
  const char* path = conf_path();
  std::fprintf(out, "# the machine's bindings, as %s would take them\n", path ? path : "machine.conf");
  char origin[PATH_MAX + 64];
  char note[PATH_MAX + 32];
  for (int i = 0; i < 4; ++i) {
    const char* value = opts.com[i] ? opts.com[i] : serial_default_device(i + 1);
    char option[8];
    std::snprintf(option, sizeof option, "com%d", i + 1);
    origin_text(opts.com_origin[i], "default", origin, sizeof origin);
    binding_note(value, note, sizeof note);
    std::strncat(origin, note, sizeof origin - std::strlen(origin) - 1);
    line(out, option, value, origin);
  }
  origin_text(opts.lpt1_origin, "default", origin, sizeof origin);
  if (const char* kind = host_printer_note(opts.lpt1)) {
    std::strncat(origin, ", ", sizeof origin - std::strlen(origin) - 1);
    std::strncat(origin, kind, sizeof origin - std::strlen(origin) - 1);
  }
  line(out, "lpt1", opts.lpt1 ? opts.lpt1 : "none", origin);
  if (!host_drive_c_named(opts)) line(out, "drive", "C=/", "default");
  for (int i = 0; i < opts.drive_count; ++i) {
    const MachineDrive& d = opts.drives[i];
    char value[PATH_MAX + 4];
    std::snprintf(value, sizeof value, "%c=%s", d.letter, d.dir);
    origin_text(d.origin, "default", origin, sizeof origin);
    line(out, "drive", value, origin);
  }
  // The terminal a run would draw on: standard output's, or standard error's when the list
  // itself goes to a pipe (--show-machine | less).
  origin_text(opts.display_origin, "default for this terminal", origin, sizeof origin);
  line(out, "display", opts.display ? opts.display : host_display_default(0, isatty(1) ? 1 : 2), origin);
  char program_file[PATH_MAX];
  const char* pf = opts.program_file;
  if (!pf) pf = host_default_program_file(program_file) ? program_file : "none";
  origin_text(opts.program_file_origin, "default", origin, sizeof origin);
  line(out, "program-file", pf, origin);
}
