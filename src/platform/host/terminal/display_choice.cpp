// The --display default: what the terminal on these descriptors can show.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host/terminal/terminal.h"

namespace {

// The colours of the terminal on out_fd; -1 when its type has no description to draw a screen
// with: unknown or unset, or without cursor addressing (dumb), where every cell would follow
// the last one on a single line.
int terminal_colours(int out_fd) {
  int err = 0;
  TERMINAL* saved = cur_term;
  if (setupterm(nullptr, out_fd, &err) != OK) return -1;
  const char* cup = tigetstr("cup");
  const bool addressable = cup && cup != reinterpret_cast<char*>(-1);
  const int n = tigetnum("colors");
  del_curterm(cur_term);
  set_curterm(saved);
  if (!addressable) return -1;
  return n < 0 ? 0 : n;
}

}  // namespace

const char* host_display_default(int in_fd, int out_fd) {
  if (!isatty(in_fd) || !isatty(out_fd)) return "none";
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour && *no_colour) return "vga-mono";
  if (terminal_colours(out_fd) < 8) return "vga-mono";
  return "vga";
}

bool host_terminal_known(int out_fd) { return terminal_colours(out_fd) >= 0; }
