// The machine's command-line options: consumed before the program sees its arguments.
#include "platform/host/options.h"

#include <cstdio>
#include <cstring>

#include "platform/bios_video.h"
#include "platform/host/notice.h"

namespace {

// Walks argv from the left, takes machine options off the front and leaves the rest as an argument
// vector for the program. Values are kept as pointers into argv and not copied, so the argv
// strings must outlive the options. A bad option prints two lines on stderr and gives 2, which the
// caller passes straight up; help and version print on stdout and give 1.
constexpr const char* usage_text =
    "usage: dorvas [machine options] [--] [program arguments]\n"
    "  --com1 ... --com4 DEVICE | calc | calc:PICTURE | none   default: /dev/ttyS0 ... /dev/ttyS3\n"
    "  --lpt1 FILE | DEVICE | none                            default: none\n"
    "  --drive X=DIR                                          default: C=/\n"
    "  --display vga | vga-mono | ega | ega-mono | mcga | cga | mda | none\n"
    "  --program-file FILE | none                             default: the per-user program file\n"
    "  --help  --version\n"
    "program arguments: c1 ... c4 (serial port), ep, lj (printer type)\n";

constexpr const char* version_text = "dorvas 1.0\n";

int bad(const char* what, const char* arg) {
  std::fprintf(stderr, "dorvas: %s: %s\n", what, arg);
  std::fprintf(stderr, "Try 'dorvas --help'.\n");
  return 2;
}

// "X=DIR" with X a letter (either case).
int parse_drive(const char* arg, MachineOptions* out) {
  // The tests run left to right and stop at the first failure, so an empty or one-letter argument
  // is never read past its terminator. "c=/home" gives letter C and directory "/home"; "c=" is
  // refused.
  char letter = arg[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z' || arg[1] != '=' || arg[2] == '\0')
    return bad("--drive wants X=DIR", arg);
  for (int i = 0; i < out->drive_count; ++i)
    if (out->drives[i].letter == letter) {
      out->drives[i].dir = arg + 2;  // the last one given wins
      return 0;
    }
  // A repeated letter has returned above, so there are at most 26 entries and the array cannot
  // overflow.
  out->drives[out->drive_count++] = {letter, arg + 2};
  return 0;
}

}  // namespace

int machine_parse(int argc, char** argv, MachineOptions* out) {
  *out = {};
  int i = 1;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--") == 0) {
      ++i;
      break;
    }
    if (std::strncmp(a, "--", 2) != 0) break;  // the program's arguments begin
    if (std::strcmp(a, "--help") == 0) {
      std::fputs(usage_text, stdout);
      return 1;
    }
    if (std::strcmp(a, "--version") == 0) {
      std::fputs(version_text, stdout);
      return 1;
    }
    // Every other option takes a value, as "--opt VALUE" or "--opt=VALUE".
    const char* name = a + 2;
    const char* value = nullptr;
    char key[16] = {};
    const char* eq = std::strchr(name, '=');
    size_t key_len = eq ? static_cast<size_t>(eq - name) : std::strlen(name);
    // Keeps one byte for the terminator: a 15-character name fits, a 16-character one is refused
    // before the copy.
    if (key_len >= sizeof key) return bad("unknown option", a);
    std::memcpy(key, name, key_len);
    if (eq) {
      value = eq + 1;
    } else {
      if (i + 1 >= argc) return bad("option needs a value", a);
      // Steps over the value too, so the loop does not take it for an option.
      value = argv[++i];
    }
    if (std::strncmp(key, "com", 3) == 0 && key[3] >= '1' && key[3] <= '4' && key[4] == '\0') {
      out->com[key[3] - '1'] = value;
    } else if (std::strcmp(key, "lpt1") == 0) {
      out->lpt1 = value;
    } else if (std::strcmp(key, "display") == 0) {
      if (!video_card_named(value)) return bad("unknown display", value);
      out->display = value;
    } else if (std::strcmp(key, "drive") == 0) {
      if (parse_drive(value, out) != 0) return 2;
    } else if (std::strcmp(key, "program-file") == 0) {
      if (value[0] == '\0') return bad("--program-file wants FILE or none", a);
      out->program_file = value;
    } else {
      return bad("unknown option", a);
    }
  }
  // What is left goes to the program, its name first.
  out->program_argc = argc - i + 1;
  out->program_argv = argv + i - 1;
  // The slot before the program's first argument is already consumed, so it can hold the name. For
  // "dorvas --lpt1 out -- ep", i ends at 4: the count is 5 - 4 + 1 = 2, and the "--" slot becomes
  // "dorvas", followed by "ep".
  if (argc > 0 && i > 1) argv[i - 1] = argv[0];
  return 0;
}

void machine_warn(const char* line) { host_notice(line); }
