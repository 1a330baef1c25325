// The tools' command-line messages and bounded numbers.
#include "cli.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dorvas_version.h"
#include "platform/host/notice.h"

// Prints the tools' error and version lines and parses numbers within limits. Errors go to stderr
// with both texts escaped, and the usage variants add a hint and return cli_exit_usage for the
// caller to exit with.
void cli_error(const char* prog, const std::string& what, const std::string& why) {
  std::fprintf(stderr, "%s: %s: %s\n", prog, host_notice_escaped(what).c_str(),
               host_notice_escaped(why).c_str());
}

int cli_usage_error(const char* prog, const std::string& what, const std::string& why) {
  cli_error(prog, what, why);
  std::fprintf(stderr, "Try '%s --help'.\n", prog);
  return cli_exit_usage;
}

int cli_option_error(const char* prog, int c, char* const* argv) {
  if (c == ':') return cli_usage_error(prog, argv[optind - 1], "needs a value");
  // For an unknown long option optopt is 0, so the whole argument is named instead of a single
  // letter.
  return cli_usage_error(prog, optopt ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1],
                         "unknown option");
}

void cli_version(const char* prog) { std::printf("%s %s\n", prog, dorvas_version); }

bool cli_whole_number(const char* text, int lo, int hi, int* out) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Refuses empty text, trailing characters as in "12x" and overflow; the range is checked as
  // long, before the cast to int.
  if (errno || end == text || *end || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool cli_number(const char* text, double lo, double hi, double* out) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // NaN would pass both range comparisons, so isfinite() has to catch it.
  if (errno || end == text || *end || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}
