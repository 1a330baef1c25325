// The sim's display: the adapter choice and the text page as the test reads it.
#include "platform/sim/sim_screen.h"

#include "platform/pc.h"

// Selects the adapter by booting the video BIOS with it, and reads text cells back from the PC's
// video memory through the BIOS's current view.
bool sim_display(const char* name) {
  const VideoCard* card = video_card_named(name);
  if (!card) return false;
  bios_video_boot(card);
  return true;
}

void sim_display_card(const VideoCard& card) { bios_video_boot(&card); }

uint16_t sim_screen_cell(int col, int row) {
  VideoView v{};
  bios_video_view(&v);
  // Two bytes per cell: at 80 columns, column 5 of row 2 is 330 bytes past the view's offset.
  const uint16_t off = static_cast<uint16_t>(v.offset + 2 * (row * v.cols + col));
  return pc_peekw(v.seg, off);
}

uint8_t sim_screen_char(int col, int row) { return static_cast<uint8_t>(sim_screen_cell(col, row)); }

uint8_t sim_screen_attr(int col, int row) { return static_cast<uint8_t>(sim_screen_cell(col, row) >> 8); }

// out needs room for the view's columns plus the final zero.
void sim_screen_line(int row, char* out) {
  VideoView v{};
  bios_video_view(&v);
  for (int c = 0; c < v.cols; ++c) out[c] = static_cast<char>(sim_screen_char(c, row));
  out[v.cols] = 0;
}
