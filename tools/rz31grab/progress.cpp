// The progress bar on standard error while the reply arrives (a terminal only).
#include <cstdio>

#include "grab.h"

namespace {

// Draws a bar on standard error, repainted in place by draw, which grab_progress_start hands to
// the link; the shared progress state lets grab_progress_clear erase the line only if one was
// drawn.
constexpr int bar_cells = 32;

struct Progress {
  bool shown = false;
  // Matches no real cell count, so the first bytes draw a bar even at 0 cells.
  int cells = -1;
};

Progress progress;

void draw(int bytes) {
  const int cells = bytes * bar_cells / grab_reply_bytes;
  if (bytes == 0 || cells == progress.cells) return;
  progress.cells = cells;
  progress.shown = true;
  char bar[bar_cells + 1];
  for (int i = 0; i < bar_cells; ++i) bar[i] = i < cells ? '#' : '.';
  bar[bar_cells] = '\0';
  std::fprintf(stderr, "\r[%s] %3d%%", bar, bytes * 100 / grab_reply_bytes);
  std::fflush(stderr);
}

}  // namespace

void grab_progress_start() { grab_link_on_progress(draw); }

void grab_progress_clear() {
  if (progress.shown) std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  progress = {};
}
