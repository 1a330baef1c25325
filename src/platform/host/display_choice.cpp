// The --display default: what the terminal on these descriptors can show.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host/terminal.h"

namespace {

int terminal_colours(int out_fd) {
  int err = 0;
  TERMINAL* saved = cur_term;
  // Given err, setupterm() reports an unknown terminal by returning; with a null pointer it would
  // print a message and exit the process.
  if (setupterm(nullptr, out_fd, &err) != OK) return 0;
  const int n = tigetnum("colors");
  del_curterm(cur_term);
  set_curterm(saved);
  // A missing capability is negative, so it counts as no colours.
  return n < 0 ? 0 : n;
}

}  // namespace

const char* host_display_default(int in_fd, int out_fd) {
  if (!isatty(in_fd) || !isatty(out_fd)) return "none";
  const char* no_colour = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset.
  if (no_colour && *no_colour) return "vga-mono";
  if (terminal_colours(out_fd) < 8) return "vga-mono";
  return "vga";
}
