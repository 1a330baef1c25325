// The tools' shared command line: numbers that take all of their text within their bounds, and
// getopt_long's complaints as one "prog: what: why" line with the pointer to --help.
#include "cli.h"

#include <getopt.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dorvas_version.h"

namespace {

TEST(Cli, WholeNumbersTakeAllTheTextWithinTheBounds) {
  struct Case {
    const char* text;
    bool taken;
    int value;
  };
  const Case cases[] = {
      {"1", true, 1},
      {"100", true, 100},
      {"+7", true, 7},
      {" 42", true, 42},  // as strtol reads them
      {"0", false, 0},
      {"101", false, 0},
      {"-1", false, 0},
      {"", false, 0},
      {"4x", false, 0},
      {"4 ", false, 0},
      {"0x10", false, 0},
      {"1.5", false, 0},
      {"99999999999999999999", false, 0},  // past long: ERANGE, not a wrapped number
      {"4294967297", false, 0},            // past int, wrapping to 1 on a cast
  };
  for (const Case& c : cases) {
    int out = -5;
    EXPECT_EQ(cli_whole_number(c.text, 1, 100, &out), c.taken) << c.text;
    EXPECT_EQ(out, c.taken ? c.value : -5) << c.text << ": a refused number leaves the value as it was";
  }
}

TEST(Cli, NumbersAreFiniteAndWithinTheBounds) {
  struct Case {
    const char* text;
    bool taken;
    double value;
  };
  const Case cases[] = {
      {"0.01", true, 0.01}, {"100", true, 100},  {"1e1", true, 10},  {"0x10", true, 16},
      {"0.009", false, 0},  {"100.5", false, 0}, {"", false, 0},     {"2s", false, 0},
      {"nan", false, 0},    {"inf", false, 0},   {"-inf", false, 0}, {"1e400", false, 0},  // ERANGE
  };
  for (const Case& c : cases) {
    double out = -5;
    EXPECT_EQ(cli_number(c.text, 0.01, 100, &out), c.taken) << c.text;
    EXPECT_EQ(out, c.taken ? c.value : -5) << c.text;
  }
  double out = 0;
  EXPECT_FALSE(cli_number("nan", -INFINITY, INFINITY, &out)) << "NaN passes every comparison";
}

// What f writes on standard error.
template <typename F>
std::string stderr_of(F f) {
  std::fflush(stderr);
  FILE* to = std::tmpfile();
  const int saved = dup(STDERR_FILENO);
  dup2(fileno(to), STDERR_FILENO);
  f();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  std::rewind(to);
  for (int ch; (ch = std::fgetc(to)) != EOF;) text += static_cast<char>(ch);
  std::fclose(to);
  return text;
}

TEST(Cli, UsageErrorsAreOneEscapedLineAndThePointerToHelp) {
  int status = -1;
  EXPECT_EQ(stderr_of([&] { status = cli_usage_error("tool", "a\x1B[31m", "b\nc \xC3\xA9"); }),
            "tool: a\\x1B[31m: b\\x0Ac \xC3\xA9\nTry 'tool --help'.\n");
  EXPECT_EQ(status, cli_exit_usage);
  EXPECT_EQ(stderr_of([] { cli_error("tool", "port", "gone"); }), "tool: port: gone\n");
}

// getopt_long's every complaint, as the tools read their options.
TEST(Cli, OptionErrorsNameTheOptionAsGiven) {
  constexpr option long_options[] = {
      {"scale", required_argument, nullptr, 's'},
      {"serve", required_argument, nullptr, 'S'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{"-s"}, "tool: -s: needs a value\n"},
      {{"--scale"}, "tool: --scale: needs a value\n"},
      {{"-x"}, "tool: -x: unknown option\n"},
      {{"-hx"}, "tool: -x: unknown option\n"},
      {{"--bogus=1"}, "tool: --bogus=1: unknown option\n"},
      {{"--s"}, "tool: --s: unknown option\n"},      // both --scale and --serve
      {{"--help=x"}, "tool: -h: unknown option\n"},  // getopt names the option by its letter
      {{"--\x1B"}, "tool: --\\x1B: unknown option\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"tool"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    opterr = 0;
    optind = 0;  // glibc: all of getopt's state afresh, as in a new process
    int status = -1;
    const std::string said = stderr_of([&] {
      for (int ch; (ch = getopt_long(static_cast<int>(words.size()), argv.data(), ":s:h", long_options,
                                     nullptr)) != -1;)
        if (ch != 'h') {
          status = cli_option_error("tool", ch, argv.data());
          break;
        }
    });
    EXPECT_EQ(said, std::string(c.said) + "Try 'tool --help'.\n") << c.args[0];
    EXPECT_EQ(status, cli_exit_usage) << c.args[0];
  }
}

TEST(Cli, VersionIsTheNameAndTheVersion) {
  testing::internal::CaptureStdout();
  cli_version("tool");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("tool ") + dorvas_version + "\n");
}

}  // namespace
