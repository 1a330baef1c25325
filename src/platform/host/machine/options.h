// The machine's own command-line options, consumed before the program sees its arguments:
//   dorvas [machine options] [--] [program arguments]
// Each binding reads its fields at boot; a null field means the default. The bindings may also
// stand in the machine configuration file (machine_conf.h); each field remembers where it came
// from, for --show-machine and for messages.
#pragma once

#include <cstdint>
#include <string>

// Where a binding came from: the command line, a line of the configuration file, or neither.
enum class MachineFrom : uint8_t { fallback, command_line, file };
struct MachineOrigin {
  MachineFrom from = MachineFrom::fallback;
  int line = 0;  // for file: its line number
};

struct MachineDrive {
  char letter = 0;            // 'A'..'Z', 0 = unused
  const char* dir = nullptr;  // host directory
  MachineOrigin origin{};
};

constexpr int machine_drive_slots = 26;

struct MachineOptions {
  const char* com[4] = {};     // DEVICE[,jumpers] | "calc" | "calc:PICTURE" | "none"; null: /dev/ttyS0..3
  const char* lpt1 = nullptr;  // FILE | DEVICE | cups-raw[:Q] | cups[:Q] | ipp[s]://... | "none"; null: none
  const char* display = nullptr;  // vga | vga-mono | ega | ega-mono | mcga | cga | mda | none; null: auto
  MachineDrive drives[machine_drive_slots] = {};  // --drive X=DIR; C=/ unless C is given
  int drive_count = 0;
  const char* program_file = nullptr;  // FILE | "none"; null: the per-user program file
  MachineOrigin com_origin[4] = {};
  MachineOrigin lpt1_origin{};
  MachineOrigin display_origin{};
  MachineOrigin program_file_origin{};
  bool show_machine = false;  // --show-machine: list the bindings, run nothing
  int program_argc = 0;       // what is left for the program: argv[0] first
  char** program_argv = nullptr;
};

// 0 when the options are good; 1 after --help or --version (printed, nothing to run);
// 2 after a bad option (a message on stderr).
int machine_parse(int argc, char** argv, MachineOptions* out);

// Sets one binding by its option name (com1..com4, lpt1, display, drive, program-file) as the
// command line or a file line gives it. 0 when taken, else -1 with why not in *why.
int machine_set(MachineOptions* out, const char* name, const char* value, MachineOrigin origin,
                std::string* why);

// One line on standard error before the program starts, for a binding given on the command
// line that cannot be used (missing, permission denied, locked by another program); a host
// notice (platform/host/notice.h) once the program has the screen.
void machine_warn(const char* line);

// One line on standard error for each program argument (argv[0] is the program's name) that
// program_takes refuses, since the program ignores it without a word; with the machine option
// it most likely meant ("calc": did you mean --com1 calc?).
void machine_warn_ignored(int argc, char** argv, bool (*program_takes)(const char* argument));
