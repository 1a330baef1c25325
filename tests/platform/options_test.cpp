// The machine's options: what the machine takes and what is left for the program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/machine/options.h"

namespace {

// Runs argument lists through machine_parse and checks which ones the machine takes, which are
// left to the program and what is refused. parse() puts "dorvas" in front, builds an argv like the
// one main gets, and returns the code, the options and a copy of the program's arguments. Code 0
// means go on, 1 that --help or --version has been answered, and 2 a refusal reported on standard
// error.
struct Parsed {
  int result;
  MachineOptions opts;
  std::vector<std::string> program;  // argv[0] first
};

Parsed parse(std::vector<std::string> args) {
  // Static because the parsed options can point into these strings after the return. The next
  // parse() replaces them, so the pointers of one result have to be read before another list is
  // parsed.
  static std::vector<std::string> keep;
  keep = args;
  keep.insert(keep.begin(), "dorvas");
  static std::vector<char*> argv;
  argv.clear();
  // The pointers are taken only once keep is complete, as the insert above moves the strings.
  for (std::string& a : keep) argv.push_back(a.data());
  // argv ends with a null pointer, as in main, and it is not counted in the size passed below.
  argv.push_back(nullptr);
  Parsed p{};
  p.result = machine_parse(static_cast<int>(keep.size()), argv.data(), &p.opts);
  if (p.result == 0)
    for (int i = 0; i < p.opts.program_argc; ++i) p.program.push_back(p.opts.program_argv[i]);
  return p;
}

TEST(MachineOptions, TakesItsOwnAndLeavesTheRest) {
  Parsed p =
      parse({"--com1", "calc", "--com4=/dev/ttyUSB0", "--lpt1", "out.prn", "--display", "ega", "--drive",
             "d=/tmp", "--drive", "C=/", "--drive", "D=/var", "--program-file", "none", "c2", "--com2", "x"});
  ASSERT_EQ(p.result, 0);
  EXPECT_STREQ(p.opts.com[0], "calc");
  // The --com2 in the list comes after c2, so it belongs to the program and leaves this unset.
  EXPECT_EQ(p.opts.com[1], nullptr);
  EXPECT_STREQ(p.opts.com[3], "/dev/ttyUSB0");
  EXPECT_STREQ(p.opts.lpt1, "out.prn");
  EXPECT_STREQ(p.opts.display, "ega");
  // "d=/tmp" and "D=/var" are the same drive: the later one replaces the directory but keeps the
  // first place, ahead of C.
  ASSERT_EQ(p.opts.drive_count, 2);
  EXPECT_EQ(p.opts.drives[0].letter, 'D');
  EXPECT_STREQ(p.opts.drives[0].dir, "/var");  // the last one given wins
  EXPECT_EQ(p.opts.drives[1].letter, 'C');
  EXPECT_STREQ(p.opts.program_file, "none");
  // The first program argument ends the machine's options.
  EXPECT_EQ(p.program, (std::vector<std::string>{"dorvas", "c2", "--com2", "x"}));

  // "--" ends the machine's options and is itself dropped, so a program argument may begin with
  // dashes.
  p = parse({"--com3", "none", "--", "--lj", "ep"});
  ASSERT_EQ(p.result, 0);
  EXPECT_STREQ(p.opts.com[2], "none");
  EXPECT_EQ(p.program, (std::vector<std::string>{"dorvas", "--lj", "ep"}));

  p = parse({});
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.opts.drive_count, 0);
  EXPECT_EQ(p.opts.program_file, nullptr);
  EXPECT_EQ(p.program, (std::vector<std::string>{"dorvas"}));
}

TEST(MachineOptions, BadOptionsAreRefused) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown option: --bogus"},
      {{"--bogus", "x"}, "unknown option: --bogus"},  // not "needs a value", whatever follows
      {{"--bogus=1"}, "unknown option: --bogus=1"},
      {{"--com5", "x"}, "unknown option: --com5"},
      {{"--verylongoptionname=1"}, "unknown option"},
      {{"--com1"}, "option needs a value: --com1"},
      {{"--lpt1", "--display", "none"}, "option needs a value: --lpt1"},  // the next option is no value
      {{"--lpt1="}, "option needs a value: --lpt1="},
      {{"--display", "hercules"}, "unknown display: hercules"},
      {{"--drive", "CC=/"}, "drive wants X=DIR: CC=/"},
      {{"--drive", "C"}, "drive wants X=DIR"},
      {{"--drive", "C="}, "drive wants X=DIR"},
      {{"--drive", "1=/"}, "drive wants X=DIR"},
      {{"--program-file", ""}, "--program-file wants FILE or none"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const Parsed p = parse(c.args);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.result, 2) << c.args[0];
    // Position 0 makes this a prefix check, so a row may give just the start of a message, as
    // "drive wants X=DIR" does.
    EXPECT_EQ(err.find(std::string("dorvas: ") + c.message), 0u) << err;
  }
  testing::internal::CaptureStdout();
  // --version is acted on as soon as it is met, so the unknown option behind it is not reached and
  // the code is 1, not 2.
  EXPECT_EQ(parse({"--version", "--bogus"}).result, 1);
  EXPECT_EQ(parse({"--help"}).result, 1);
  EXPECT_EQ(parse({"-h"}).result, 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("--drive X=DIR"), std::string::npos);
  // After the program's first argument, -h is the program's.
  EXPECT_EQ(parse({"c2", "-h"}).program, (std::vector<std::string>{"dorvas", "c2", "-h"}));
  // A bad value's control bytes are shown escaped.
  testing::internal::CaptureStderr();
  parse({"--display", "\x1b[2J"});
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("dorvas: unknown display: \\x1B[2J\n"), 0u);
}

}  // namespace
