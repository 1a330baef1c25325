// The machine's own command-line options, consumed before the program sees its arguments:
//   dorvas [machine options] [--] [program arguments]
// Each binding reads its fields at boot; a null field means the default.
#pragma once

struct MachineDrive {
  char letter;       // 'A'..'Z', 0 = unused
  const char* dir;   // host directory
};

struct MachineOptions {
  const char* com[4];        // DEVICE | "calc" | "calc:PICTURE" | "none"; null: /dev/ttyS0..3
  const char* lpt1;          // FILE | DEVICE | "none"; null: none
  const char* display;       // vga | vga-mono | ega | ega-mono | mcga | cga | mda | none; null: auto
  MachineDrive drives[26];   // --drive X=DIR; none given: C=/
  int drive_count;
  const char* program_file;  // FILE | "none"; null: the per-user program file
  int program_argc;          // what is left for the program: argv[0] first
  char** program_argv;
};

// 0 when the options are good; 1 after --help or --version (printed, nothing to run);
// 2 after a bad option (a message on stderr).
int machine_parse(int argc, char** argv, MachineOptions* out);

// One line on standard error before the program starts, for a binding given on the command
// line that cannot be used (missing, permission denied, locked by another program); a host
// notice (platform/host/notice.h) once the program has the screen.
void machine_warn(const char* line);
