// A port another program holds when dorvas starts, in a real terminal: Copy Display says the
// port is unavailable; once the other program lets go, the notice says the port is free and
// that System Setup takes it, and after U, S, 1 the next copy is Done, with no restart.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures.h"
#include "host_files.h"
#include "rz31sim_spawn.h"
#include "tmux_session.h"

namespace {

// What the test started, ended however it ends.
struct HeldPortRun {
  const HostTempDir temp{"dorvas-held"};
  const std::string root = temp.path;
  Rz31simChild calc = rz31sim_start(RZ31SIM, lopsided_p4.c_str(), "none", "0");
  pid_t holder = -1;
  std::unique_ptr<TmuxSession> term;
  ~HeldPortRun() {
    term.reset();
    if (holder > 0) {
      kill(holder, SIGKILL);
      waitpid(holder, nullptr, 0);
    }
    rz31sim_stop(&calc);
  }
};

TEST(HeldPort, ReleasedAfterTheMenuIsUpItIsTakenBySystemSetupAndTheCopyIsDone) {
  HeldPortRun run;
  const std::string& root = run.root;
  const Rz31simChild& calc = run.calc;
  ASSERT_FALSE(root.empty());
  mkdir((root + "/.tmux").c_str(), 0700);
  ASSERT_FALSE(calc.pty.empty());
  // The other program: holds the line's lock until it is ended.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t& holder = run.holder;
  holder = fork();
  if (holder == 0) {
    const int fd = open(calc.pty.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(ready[1], "1", 1);
    for (;;) pause();
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  run.term = std::make_unique<TmuxSession>(root + "/.tmux");
  TmuxSession* term = run.term.get();
  ASSERT_TRUE(term->start(TmuxSession::quote(DORVAS_BIN) + " --com1 " + TmuxSession::quote(calc.pty) +
                              " --lpt1 " + TmuxSession::quote(root + "/print.out") + " --program-file none",
                          root, 80, 26));
  ASSERT_TRUE(term->wait_for("F10-Exit")) << term->screen();
  for (int i = 0; i < 20 && !term->wait_for(" to EPS File ", 500); ++i) term->keys("c", true);
  term->keys("s", true);
  EXPECT_TRUE(term->wait_for("COM PORT #1 is unavailable.")) << term->screen();
  term->keys("Space");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  holder = -1;
  EXPECT_TRUE(term->wait_for("COM1 " + calc.pty + ": free now; System Setup (U, S, then 1) takes it"))
      << term->screen();
  for (int i = 0; i < 20 && !term->wait_for("F3-CopyDisp", 500); ++i) term->keys("Escape");
  // U opens the Utilities pull-down (its About row shows it is up), S its System Setup.
  for (int i = 0; i < 30 && !term->wait_for("Use Serial Port COM1", 500); ++i)
    term->keys(term->screen().find("About") == std::string::npos ? "u" : "s", true);
  ASSERT_TRUE(term->wait_for("Use Serial Port COM1")) << term->screen();
  term->keys("1", true);
  for (int i = 0; i < 20 && !term->wait_for("F3-CopyDisp", 500); ++i) term->keys("Escape");
  for (int i = 0; i < 30 && !term->wait_for("Name     Type    Status", 500); ++i)
    term->keys(term->screen().find(" to EPS File ") == std::string::npos ? "c" : "s", true);
  ASSERT_TRUE(term->wait_for("Name     Type    Status")) << term->screen();
  for (int i = 0; i < 5 && !term->wait_for("COPYDISP", 3000); ++i) term->keys("c", true);
  EXPECT_TRUE(term->wait_for("COPYDISP SMALL   Done")) << term->screen();
}

}  // namespace
