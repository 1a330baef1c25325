// A terminal cut off by a power signal takes every byte the binding still sends, its own
// sequences beside ncurses' too, so nothing it holds keeps the orderly stop waiting.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/bios_video.h"
#include "platform/host/host.h"
#include "platform/host/notice.h"
#include "platform/host/terminal/term_restore.h"
#include "platform/host/terminal/terminal.h"
#include "xterm_pty.h"

namespace {

// The terminal taken, its output stopped (XOFF: it takes no byte), then cut off; a notice
// for its title follows.
[[noreturn]] void notice_on_a_stopped_terminal() {
  tcflow(xterm_pty_taken().slave, TCOOFF);
  term_restore_cut_off();  // as a power signal does
  // 80 x 25: no row below the PC's, so the notice goes to the title. A wait on the
  // stopped terminal would end only at the stop's deadline (the alarm), with 128 + SIGALRM.
  alarm(1);
  host_notice("COM1 /dev/ttyUSB0: the device went away");
  std::_Exit(0);
}

TEST(TermCutOffDeathTest, ATitleNoticeAfterTheCutOffWaitsForNothing) {
  EXPECT_EXIT(notice_on_a_stopped_terminal(), testing::ExitedWithCode(0), "");
}

}  // namespace
