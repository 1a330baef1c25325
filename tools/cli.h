// The command line of our own tools (rz31grab, rz31sim, prnview), in the Unix manner.
//
// Principles of operation
// - Each tool runs getopt_long itself, with opterr = 0 and ':' leading its short options, so
//   that getopt prints nothing and every complaint is the tool's own, in one form:
//   "prog: what: why" on standard error, control bytes escaped as the host notices escape them
//   (a name from the command line is no sequence for the terminal).
// - A usage error adds the pointer to --help and gives exit status 2; --help and --version
//   print on standard output and the tool ends with 0.
// - A number takes all of its text and stays within its bounds, or it is refused; the tool
//   says what it wants.
#pragma once

#include <string>

constexpr int cli_exit_usage = 2;

// "prog: what: why" on standard error.
void cli_error(const char* prog, const std::string& what, const std::string& why);
// The same, then "Try 'prog --help'."; gives cli_exit_usage.
int cli_usage_error(const char* prog, const std::string& what, const std::string& why);
// getopt_long's own complaints, for the last case of a tool's switch: ':' is a value missing
// after argv[optind - 1], anything else an unknown option (its letter where getopt knows one,
// else the word as given). Gives cli_exit_usage.
int cli_option_error(const char* prog, int c, char* const* argv);
// "prog VERSION" on standard output.
void cli_version(const char* prog);

// All of text as a whole number (decimal) from lo to hi: true with it in *out; false leaves
// *out as it was.
bool cli_whole_number(const char* text, int lo, int hi, int* out);
// All of text as a finite number from lo to hi (as strtod reads it): the same.
bool cli_number(const char* text, double lo, double hi, double* out);
