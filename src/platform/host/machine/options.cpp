// The machine's command-line options: consumed before the program sees its arguments.
#include "platform/host/machine/options.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dorvas_version.h"
#include "platform/ascii.h"
#include "platform/bios_video.h"
#include "platform/host/notice.h"

namespace {

// Walks the command line from the left, turning the leading "--" words into bindings and leaving
// the rest as the program's own argument list. machine_parse splits a word into name and value and
// hands both to machine_set, which the configuration file reader also calls, so a value is judged
// alike from either source. Bindings are kept as pointers into the caller's strings, not copies,
// so argv or the file's buffer must outlive the options. machine_warn_ignored goes through words
// meant for the program, using the program's own test, and hint_for guesses the machine option
// behind a refused one.
constexpr const char* usage_text =
    "usage: dorvas [machine options] [--] [program arguments]\n"
    "  --com1 ... --com4 DEVICE | calc | calc:PICTURE | none   default: /dev/ttyS0 ... /dev/ttyS3\n"
    "         ...,dsr=on|off|line (also cts, dcd, ri)   cable jumpers: fix what a modem line reads\n"
    "  --lpt1 FILE | DEVICE | none                            default: none\n"
    "         cups-raw[:QUEUE] | cups[:QUEUE]   a CUPS queue: each print raw, or drawn as a page\n"
    "         ipp://HOST[:PORT]/PATH | ipps://...   an IPP Everywhere printer: drawn as a page\n"
    "  --drive X=DIR    adds or replaces drive X              default: C=/\n"
    "  --display vga | vga-mono | ega | ega-mono | mcga | cga | mda | none\n"
    "  --program-file FILE | none                             default: the per-user program file\n"
    "  --show-machine   the bindings in force and where each came from\n"
    "  -h, --help  --version\n"
    "The same options (without the dashes) may stand in $XDG_CONFIG_HOME/dorvas/machine.conf,\n"
    "one 'option = value' a line; the command line wins.\n"
    "program arguments: c1 ... c4 (serial port), ep, lj (printer type)\n";

// The options that take a value, by name.
constexpr const char* valued[] = {"com1", "com2", "com3", "com4", "lpt1", "display", "drive", "program-file"};

// The name need not end at len, so "com1=calc" can be tested with len 4. Comparing lengths first
// keeps "com" or "com12" from passing as "com1".
bool takes_value(const char* name, size_t len) {
  for (const char* v : valued)
    if (std::strlen(v) == len && std::strncmp(v, name, len) == 0) return true;
  return false;
}

int bad(const char* what, const char* arg) {
  char shown[256];
  host_notice_escape(arg, shown, sizeof shown);
  std::fprintf(stderr, "dorvas: %s: %s\n", what, shown);
  std::fprintf(stderr, "Try 'dorvas --help'.\n");
  return 2;
}

// The wording matters beyond the message: judge_line in machine_conf.cpp compares it with "unknown
// option" and "option needs a value" to choose whether to show the name or the value.
int refuse(std::string* why, const char* what) {
  *why = what;
  return -1;
}

// "X=DIR" with X a letter (either case).
int set_drive(MachineOptions* out, const char* arg, MachineOrigin origin, std::string* why) {
  char letter = arg[0];
  letter = ascii_upper(letter);
  // The order keeps the reads inside the string: an empty arg fails the letter range before arg[1]
  // is read, and a lone "F" fails at arg[1] before arg[2].
  if (letter < 'A' || letter > 'Z' || arg[1] != '=' || arg[2] == '\0')
    return refuse(why, "drive wants X=DIR");
  for (int i = 0; i < out->drive_count; ++i)
    if (out->drives[i].letter == letter) {
      out->drives[i].dir = arg + 2;  // the last one given wins
      out->drives[i].origin = origin;
      return 0;
    }
  // 26 letters, each once: the table cannot fill.
  out->drives[out->drive_count++] = {.letter = letter, .dir = arg + 2, .origin = origin};
  return 0;
}

bool starts(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The machine option a word left for the program most likely meant, into hint; "" for none.
void hint_for(const char* w, bool (*program_takes)(const char*), char* hint, size_t size) {
  hint[0] = '\0';
  const size_t len = std::strlen(w);
  const auto ends = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (len < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (ascii_upper(w[len - n + i]) != ascii_upper(suffix[i])) return false;
    return true;
  };
  // Whole option names are tried first, then values by their shape; the first match wins.
  if (takes_value(w, len) || std::strcmp(w, "show-machine") == 0 || std::strcmp(w, "help") == 0 ||
      std::strcmp(w, "version") == 0) {
    std::snprintf(hint, size, "--%s", w);
  } else if (std::strcmp(w, "calc") == 0 || starts(w, "calc:") || starts(w, "/dev/tty") ||
             starts(w, "/dev/serial/") || starts(w, "/dev/pts/")) {
    std::snprintf(hint, size, "--com1 %s", w);
  } else if (starts(w, "cups:") || starts(w, "cups-raw") || starts(w, "ipp://") || starts(w, "ipps://") ||
             starts(w, "/dev/usb/lp") || starts(w, "/dev/lp") || ends(".prn")) {
    std::snprintf(hint, size, "--lpt1 %s", w);
  } else if (ascii_upper(w[0]) >= 'A' && ascii_upper(w[0]) <= 'Z' && w[1] == '=' && w[2]) {
    std::snprintf(hint, size, "--drive %s", w);
  } else if (std::strcmp(w, "none") != 0 && video_card_named(w)) {
    // "none" gets no hint, since ports, printer, display and program file all accept it.
    std::snprintf(hint, size, "--display %s", w);
  } else {
    const char* bare = w;
    while (*bare == '/' || *bare == '-') ++bare;  // a DOS or Unix switch mark: /c2, -lj
    // Hinted only if a mark was stripped and the program takes what remains: "/c2" gives "c2",
    // while "/zz" gives nothing.
    if (bare != w && program_takes(bare)) std::snprintf(hint, size, "%s", bare);
  }
}

}  // namespace

void machine_warn_ignored(int argc, char** argv, bool (*program_takes)(const char* argument)) {
  for (int i = 1; i < argc; ++i) {
    if (program_takes(argv[i])) continue;
    // The likely option first: the line must fit the notice row below the screen.
    char hint[96], line[256];
    hint_for(argv[i], program_takes, hint, sizeof hint);
    if (hint[0])
      std::snprintf(line, sizeof line, "%.96s: ignored; did you mean %s? (the program takes c1..c4, ep, lj)",
                    argv[i], hint);
    else
      std::snprintf(line, sizeof line, "%.96s: ignored (the program takes c1..c4, ep, lj)", argv[i]);
    machine_warn(line);
  }
}

int machine_set(MachineOptions* out, const char* name, const char* value, MachineOrigin origin,
                std::string* why) {
  // A matching prefix means name[3] is at worst the terminator, and name[4] is read only after a
  // digit. "com3" lands in slot 2.
  if (std::strncmp(name, "com", 3) == 0 && name[3] >= '1' && name[3] <= '4' && name[4] == '\0') {
    if (value[0] == '\0') return refuse(why, "option needs a value");
    out->com[name[3] - '1'] = value;
    out->com_origin[name[3] - '1'] = origin;
  } else if (std::strcmp(name, "lpt1") == 0) {
    if (value[0] == '\0') return refuse(why, "option needs a value");
    out->lpt1 = value;
    out->lpt1_origin = origin;
  } else if (std::strcmp(name, "display") == 0) {
    if (!video_card_named(value)) return refuse(why, "unknown display");
    out->display = value;
    out->display_origin = origin;
  } else if (std::strcmp(name, "drive") == 0) {
    return set_drive(out, value, origin, why);
  } else if (std::strcmp(name, "program-file") == 0) {
    if (value[0] == '\0') return refuse(why, "--program-file wants FILE or none");
    out->program_file = value;
    out->program_file_origin = origin;
  } else {
    return refuse(why, "unknown option");
  }
  return 0;
}

int machine_parse(int argc, char** argv, MachineOptions* out) {
  *out = MachineOptions{};
  int i = 1;
  for (; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--") == 0) {
      // Steps past the "--" itself, so the program never sees it.
      ++i;
      break;
    }
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      std::fputs(usage_text, stdout);
      return 1;
    }
    if (std::strncmp(a, "--", 2) != 0) break;  // the program's arguments begin
    if (std::strcmp(a, "--version") == 0) {
      std::printf("dorvas %s\n", dorvas_version);
      return 1;
    }
    if (std::strcmp(a, "--show-machine") == 0) {
      out->show_machine = true;
      continue;
    }
    // Every other option takes a value, as "--opt VALUE" or "--opt=VALUE". The name is judged
    // first, so an unknown option is called so whatever follows it.
    const char* name = a + 2;
    const char* eq = std::strchr(name, '=');
    const size_t name_len = eq ? static_cast<size_t>(eq - name) : std::strlen(name);
    char key[16] = {};
    // The length test leaves at least one zero byte in key, so the copy below ends in a NUL.
    if (name_len >= sizeof key || !takes_value(name, name_len)) return bad("unknown option", a);
    std::memcpy(key, name, name_len);
    const char* value = nullptr;
    if (eq) {
      // The first '=' splits the word, so "--drive=F=/x" yields "F=/x". "--lpt1=" yields an empty
      // value, which machine_set refuses.
      value = eq + 1;
    } else {
      // The next option is never taken for a value: "--lpt1 --display none" lacks one.
      if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) return bad("option needs a value", a);
      value = argv[++i];
    }
    std::string why;
    // An empty value would show nothing in the message, so the whole option word is shown instead.
    if (machine_set(out, key, value, {.from = MachineFrom::command_line}, &why) != 0)
      return bad(why.c_str(), value[0] ? value : a);
  }
  // What is left goes to the program, its name first.
  out->program_argc = argc - i + 1;
  // With dorvas --com1 calc c1, i stops at 3: the count is 4 - 3 + 1 = 2 and the list starts at
  // argv[2]. That slot, which held "calc", is overwritten with the program name; com[0] still
  // points at the text "calc" itself. With no options i is 1 and argv stays as it was.
  out->program_argv = argv + i - 1;
  if (argc > 0 && i > 1) argv[i - 1] = argv[0];
  return 0;
}

// host_notice escapes the line, so callers may pass raw argument text.
void machine_warn(const char* line) { host_notice(line); }
