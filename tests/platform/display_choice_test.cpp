// The --display default from the terminal the machine runs in.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/host/terminal/terminal.h"

namespace {

struct Pty {
  int master = -1, slave = -1;
  Pty() { openpty(&master, &slave, nullptr, nullptr, nullptr); }
  ~Pty() {
    close(master);
    close(slave);
  }
};

TEST(DisplayChoice, FollowsTheTerminal) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  unsetenv("NO_COLOR");
  setenv("TERM", "xterm-256color", 1);
  EXPECT_STREQ(host_display_default(pty.slave, pty.slave), "vga");
  EXPECT_STREQ(host_display_default(p[0], pty.slave), "none");  // input is not a terminal
  EXPECT_STREQ(host_display_default(pty.slave, p[1]), "none");  // nor output
  setenv("TERM", "vt100", 1);                                   // no colours
  EXPECT_STREQ(host_display_default(pty.slave, pty.slave), "vga-mono");
  setenv("TERM", "xterm-256color", 1);
  setenv("NO_COLOR", "1", 1);
  EXPECT_STREQ(host_display_default(pty.slave, pty.slave), "vga-mono");
  setenv("NO_COLOR", "", 1);  // set but empty: colours stay
  EXPECT_STREQ(host_display_default(pty.slave, pty.slave), "vga");
  unsetenv("NO_COLOR");
  // Only a type with cursor addressing can carry the screen.
  for (const auto& [type, known] : {std::pair{"xterm-256color", true}, std::pair{"vt100", true},
                                    std::pair{"dumb", false}, std::pair{"nosuchterm", false}}) {
    setenv("TERM", type, 1);
    EXPECT_EQ(host_terminal_known(pty.slave), known) << type;
  }
  unsetenv("TERM");
  EXPECT_FALSE(host_terminal_known(pty.slave));
  setenv("TERM", "xterm-256color", 1);
  close(p[0]);
  close(p[1]);
}

}  // namespace
