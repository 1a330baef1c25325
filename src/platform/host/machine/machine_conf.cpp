// The machine configuration file: found, read whole, judged line by line, folded under the
// command line.
#include "platform/host/machine/machine_conf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/notice.h"

namespace {

struct MachineConf {
  char path[PATH_MAX] = {};                    // the last file read
  char text[machine_conf_max_bytes + 1] = {};  // its bytes, cut into NUL-ended values
  MachineOptions file{};                       // what the user's file sets (machine_conf_fold)
};

MachineConf conf;
const MachineOptions no_options{};

int refuse(const char* prog, const char* path, int line, const char* why, const char* subject) {
  char shown_path[PATH_MAX];
  char shown_subject[256];
  host_notice_escape(path, shown_path, sizeof shown_path);
  host_notice_escape(subject ? subject : "", shown_subject, sizeof shown_subject);
  std::fprintf(stderr, "%s: %s", prog, shown_path);
  if (line > 0) std::fprintf(stderr, ":%d", line);
  std::fprintf(stderr, ": %s%s%s\n", why, subject ? ": " : "", shown_subject);
  return 2;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

char* trim(char* s) {
  while (blank(*s)) ++s;
  char* end = s + std::strlen(s);
  while (end > s && blank(end[-1])) *--end = '\0';
  return s;
}

// One line (NUL-ended, without its newline): 0 or the refusal's 2.
int judge_line(char* text, int line, MachineOptions* file, const char* prog, const char* path) {
  size_t len = std::strlen(text);
  if (len > 0 && text[len - 1] == '\r') text[--len] = '\0';  // a line ended the DOS way
  if (len > machine_conf_max_line) return refuse(prog, path, line, "line too long", nullptr);
  for (size_t i = 0; i < len; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return refuse(prog, path, line, "not a text file", nullptr);
  }
  // A comment: '#' at the start or after a blank.
  for (size_t i = 0; i < len; ++i)
    if (text[i] == '#' && (i == 0 || blank(text[i - 1]))) {
      text[i] = '\0';
      break;
    }
  char* s = trim(text);
  if (*s == '\0') return 0;
  char* eq = std::strchr(s, '=');
  if (!eq) return refuse(prog, path, line, "not 'option = value'", s);
  *eq = '\0';
  char* name = trim(s);
  char* value = trim(eq + 1);
  if (*name == '\0') return refuse(prog, path, line, "not 'option = value'", value);
  std::string why;
  if (machine_set(file, name, value, {.from = MachineFrom::file, .line = line}, &why) == 0) return 0;
  const bool about_name = why == "unknown option" || why == "option needs a value";
  return refuse(prog, path, line, why.c_str(), about_name ? name : value);
}

}  // namespace

bool machine_conf_path(char* out, size_t size) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/')
    return static_cast<size_t>(std::snprintf(out, size, "%s/dorvas/machine.conf", xdg)) < size;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/')
    return static_cast<size_t>(std::snprintf(out, size, "%s/.config/dorvas/machine.conf", home)) < size;
  return false;
}

int machine_conf_read(const char* path, MachineOptions* file, const char* prog) {
  *file = no_options;
  std::snprintf(conf.path, sizeof conf.path, "%s", path);
  conf.text[0] = '\0';
  // Without blocking: a FIFO put where the file should be must not hang the start.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : refuse(prog, path, 0, std::strerror(errno), nullptr);
  struct stat st = {};
  const char* why = nullptr;
  if (fstat(fd, &st) != 0)
    why = std::strerror(errno);
  else if (S_ISDIR(st.st_mode))
    why = std::strerror(EISDIR);
  else if (!S_ISREG(st.st_mode))
    why = "not a regular file";
  else if (static_cast<size_t>(st.st_size) > machine_conf_max_bytes)
    why = "too large for a configuration file (over 64 KiB)";
  size_t got = 0;
  while (!why && got <= machine_conf_max_bytes) {
    const ssize_t n = read(fd, conf.text + got, sizeof conf.text - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (!why && got > machine_conf_max_bytes) why = "too large for a configuration file (over 64 KiB)";
  if (why) return refuse(prog, path, 0, why, nullptr);
  // A NUL would end a line early: refused here, where the line can still be counted.
  int nul_line = 1;
  for (size_t i = 0; i < got; ++i) {
    if (conf.text[i] == '\0') return refuse(prog, path, nul_line, "not a text file", nullptr);
    if (conf.text[i] == '\n') ++nul_line;
  }
  conf.text[got] = '\0';
  char* at = conf.text;
  if (std::strncmp(at, "\xEF\xBB\xBF", 3) == 0) at += 3;  // the byte-order mark some editors write
  for (int line = 1; *at; ++line) {
    char* end = std::strchr(at, '\n');
    if (end) *end = '\0';
    if (judge_line(at, line, file, prog, path) != 0) return 2;
    if (!end) break;
    at = end + 1;
  }
  return 0;
}

int machine_conf_load(MachineOptions* file, const char* prog) {
  char path[PATH_MAX];
  if (!machine_conf_path(path, sizeof path)) {
    *file = no_options;
    conf.path[0] = '\0';
    return 0;
  }
  return machine_conf_read(path, file, prog);
}

int machine_conf_fold(MachineOptions* opts) {
  if (machine_conf_load(&conf.file, "dorvas") != 0) return 2;
  const MachineOptions& file = conf.file;
  // A binding the command line left unset takes the file's value and origin.
  const auto fold = [](const char*& value, MachineOrigin& origin, const char* file_value,
                       const MachineOrigin& file_origin) {
    if (value || !file_value) return;
    value = file_value;
    origin = file_origin;
  };
  for (int i = 0; i < 4; ++i) fold(opts->com[i], opts->com_origin[i], file.com[i], file.com_origin[i]);
  fold(opts->lpt1, opts->lpt1_origin, file.lpt1, file.lpt1_origin);
  fold(opts->display, opts->display_origin, file.display, file.display_origin);
  fold(opts->program_file, opts->program_file_origin, file.program_file, file.program_file_origin);
  for (int i = 0; i < file.drive_count; ++i) {
    bool given = false;
    for (int j = 0; j < opts->drive_count; ++j)
      given = given || opts->drives[j].letter == file.drives[i].letter;
    if (!given) opts->drives[opts->drive_count++] = file.drives[i];
  }
  return 0;
}

// Here, not with --show-machine: the bindings' refusals name their binding, and a program that
// never shows the machine (rz31grab) should not bring the printer bindings in with it.
void machine_binding_text(const MachineOrigin& origin, const char* option, const char* value, char* out,
                          size_t size) {
  if (origin.from == MachineFrom::command_line) {
    std::snprintf(out, size, "--%s %s", option, value);
  } else if (origin.from == MachineFrom::file) {
    char path[PATH_MAX];
    const bool known = machine_conf_path(path, sizeof path);
    std::snprintf(out, size, "%s:%d: %s = %s", known ? path : "machine.conf", origin.line, option, value);
  } else {
    std::snprintf(out, size, "%s = %s", option, value);
  }
}
