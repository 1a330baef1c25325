// Every executable answers as a Linux tool does: --help and -h print the usage on standard
// output and exit 0, --version prints "NAME VERSION", and an unknown option is one line
// "NAME: ..." on standard error (and the usual hint) with exit 2 and nothing on standard output;
// each has a man page that says what it can say.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "calc/calc.h"
#include "dorvas_version.h"
#include "fixtures.h"
#include "host_files.h"
#include "output/copy_display.h"
#include "rz31sim_spawn.h"

namespace {

struct ToolRun {
  int code = -1;
  std::string out, err;
};

// Runs path with args (already quoted for sh), standard input from /dev/null.
ToolRun run(const std::string& path, const std::string& args) {
  const HostTempDir dir("conventions");
  if (dir.path.empty()) return {};
  const std::string out = dir.path + "/out", err = dir.path + "/err";
  const std::string cmd = "'" + path + "' " + args + " </dev/null >" + out + " 2>" + err;
  const int status = std::system(cmd.c_str());
  return {.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1, .out = get_file(out), .err = get_file(err)};
}

struct Tool {
  const char* name;
  const char* path;
};

const Tool tools[] = {
    {"dorvas", DORVAS_BIN},
    {"rz31sim", RZ31SIM_BIN},
    {"prnview", PRNVIEW_BIN},
    {"rz31grab", RZ31GRAB_BIN},
};

TEST(Conventions, HelpVersionAndUnknownOptions) {
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.name);
    for (const char* help : {"--help", "-h"}) {
      const ToolRun r = run(t.path, help);
      EXPECT_EQ(r.code, 0) << help;
      EXPECT_EQ(r.out.rfind(std::string("usage: ") + t.name, 0), 0u) << help << ": " << r.out;
      EXPECT_EQ(r.err, "") << help;
    }
    const ToolRun v = run(t.path, "--version");
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out, std::string(t.name) + " " + dorvas_version + "\n");
    const ToolRun bad = run(t.path, "--no-such-option");
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err.rfind(std::string(t.name) + ": ", 0), 0u) << bad.err;
    EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos) << bad.err;
  }
}

// rz31sim's help names every fault kind it knows, each on a line of its own with what it does,
// under the heading of where it can be made: a kind listed as made on the pty starts there, and
// one listed as made elsewhere is refused with a usage error that says where.
TEST(Conventions, Rz31simHelpListsEveryFaultWhereItCanBeMade) {
  const ToolRun r = run(RZ31SIM_BIN, "--help");
  const size_t elsewhere = r.out.find("\nMade only in DORVAS's own tests");
  ASSERT_NE(elsewhere, std::string::npos) << r.out;
  for (const CalcFaultName& f : calc_fault_names) {
    const std::string kind = f.name;
    SCOPED_TRACE(kind);
    const size_t at = r.out.find(std::string("\n  ") + kind + " ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    EXPECT_GT(line.size(), kind.size() + 10) << "no description";
    if (at < elsewhere) {
      Rz31simChild sim = rz31sim_start(RZ31SIM_BIN, nullptr, f.name, "9600");
      EXPECT_EQ(sim.pty.rfind("/dev/", 0), 0u) << "listed as made on the pty, but it did not start";
      rz31sim_stop(&sim);
    } else {
      const ToolRun refused = run(RZ31SIM_BIN, "--fault " + kind + " --pty");
      EXPECT_EQ(refused.code, 2);
      EXPECT_EQ(refused.out, "");
      EXPECT_NE(refused.err.find("made only in DORVAS's own tests"), std::string::npos) << refused.err;
    }
  }
}

// Each man page has the sections a reader looks for; dorvas's explains every status text the
// status list can show, and rz31sim's every fault kind.
TEST(Conventions, ManPagesCoverWhatTheProgramsSay) {
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.name);
    const std::string page = get_file(std::string(DORVAS_MAN_DIR) + "/" + t.name + ".1");
    for (const char* section : {".SH SYNOPSIS", ".SH OPTIONS", ".SH EXIT STATUS", ".SH EXAMPLES"})
      EXPECT_NE(page.find(section), std::string::npos) << section;
  }
  const std::string dorvas = get_file(std::string(DORVAS_MAN_DIR) + "/dorvas.1");
  const std::string status = dorvas.substr(dorvas.find(".SH STATUS TEXTS"));
  for (StatusCode code = -10; code <= 15; ++code) {
    std::string text = status_text_of(code);
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty()) continue;
    EXPECT_NE(status.find(text), std::string::npos) << text;
  }
  const std::string rz31sim = get_file(std::string(DORVAS_MAN_DIR) + "/rz31sim.1");
  for (const CalcFaultName& f : calc_fault_names)
    EXPECT_NE(rz31sim.find(std::string(".B ") + f.name + "\n"), std::string::npos) << f.name;
}

// What the README's first lines make in the clone's top directory stays out of `git add`;
// files of the tree's own, fixtures among them, do not.
TEST(Conventions, PicturesMadeInTheCloneAreNotForGitAdd) {
  const std::string top = std::string(DORVAS_MAN_DIR) + "/..";
  if (run("git", "-C '" + top + "' rev-parse --git-dir").code != 0) GTEST_SKIP() << "not a git checkout";
  for (const char* name : {"GRAPH.TIF", "GRAPH.EPS", "graph.eps", "prints.prn", "page.png", "screen.png",
                           "rz31grab-001.png", "shot.svg", "screen.pbm", "DORVAS.EXE"})
    EXPECT_EQ(run("git", "-C '" + top + "' check-ignore -q " + name).code, 0) << name;
  for (const char* name :
       {"README.md", "NOTES.txt", "tests/output/fixtures/new.eps", "man/figure.png", "src/app/new.cpp"})
    EXPECT_EQ(run("git", "-C '" + top + "' check-ignore -q " + name).code, 1) << name;
}

}  // namespace
