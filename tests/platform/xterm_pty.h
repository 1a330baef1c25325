// The terminal binding on a pty for a death test's child: 80 x 25, TERM an xterm, taken by
// the program's first mode set (which also asks an xterm its cursor colour). The master is
// the terminal's far side, the test's to write and read; no pty ends the child with 3.
#pragma once

#include <pty.h>
#include <termios.h>

#include <cstdlib>

#include "platform/bios_video.h"
#include "platform/host/host.h"
#include "platform/host/terminal/terminal.h"

struct XtermPty {
  int master = -1, slave = -1;
};

inline XtermPty xterm_pty_taken() {
  XtermPty pty;
  winsize size{.ws_row = 25, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
  if (openpty(&pty.master, &pty.slave, nullptr, nullptr, &size) != 0) std::_Exit(3);
  setenv("TERM", "xterm-256color", 1);
  host_boot();
  host_terminal_attach("vga", pty.slave, pty.slave);
  bios_video_set_mode(0x03);
  return pty;
}
