// The machine's options: what the machine takes and what is left for the program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/options.h"

namespace {

struct Parsed {
  int result;
  MachineOptions opts;
  std::vector<std::string> program;  // argv[0] first
};

Parsed parse(std::vector<std::string> args) {
  static std::vector<std::string> keep;
  keep = args;
  keep.insert(keep.begin(), "dorvas");
  static std::vector<char*> argv;
  argv.clear();
  for (std::string& a : keep) argv.push_back(a.data());
  argv.push_back(nullptr);
  Parsed p{};
  p.result = machine_parse(static_cast<int>(keep.size()), argv.data(), &p.opts);
  if (p.result == 0)
    for (int i = 0; i < p.opts.program_argc; ++i) p.program.push_back(p.opts.program_argv[i]);
  return p;
}

TEST(MachineOptions, TakesItsOwnAndLeavesTheRest) {
  Parsed p = parse({"--com1", "calc", "--com4=/dev/ttyUSB0", "--lpt1", "out.prn", "--display", "ega",
                    "--drive", "d=/tmp", "--drive", "C=/", "--drive", "D=/var", "--program-file", "none",
                    "c2", "--com2", "x"});
  ASSERT_EQ(p.result, 0);
  EXPECT_STREQ(p.opts.com[0], "calc");
  EXPECT_EQ(p.opts.com[1], nullptr);
  EXPECT_STREQ(p.opts.com[3], "/dev/ttyUSB0");
  EXPECT_STREQ(p.opts.lpt1, "out.prn");
  EXPECT_STREQ(p.opts.display, "ega");
  ASSERT_EQ(p.opts.drive_count, 2);
  EXPECT_EQ(p.opts.drives[0].letter, 'D');
  EXPECT_STREQ(p.opts.drives[0].dir, "/var");  // the last one given wins
  EXPECT_EQ(p.opts.drives[1].letter, 'C');
  EXPECT_STREQ(p.opts.program_file, "none");
  // The first program argument ends the machine's options.
  EXPECT_EQ(p.program, (std::vector<std::string>{"dorvas", "c2", "--com2", "x"}));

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
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--com5", "x"}, {"--com1"}, {"--display", "hercules"}, {"--drive", "CC=/"},
           {"--drive", "C"}, {"--drive", "C="}, {"--drive", "1=/"}, {"--program-file", ""},
           {"--verylongoptionname=1"}}) {
    testing::internal::CaptureStderr();
    const Parsed p = parse(args);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.result, 2) << args[0];
    EXPECT_NE(err.find("dorvas:"), std::string::npos) << args[0];
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse({"--version", "--bogus"}).result, 1);
  EXPECT_EQ(parse({"--help"}).result, 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("--drive X=DIR"), std::string::npos);
}

}  // namespace
