// The shell's pop-up windows (each one's size and frame colours, made once at start-up) and
// the running of a pull-down.
#include "shell/shell_windows.h"

#include "platform/pc.h"
#include "ui/display.h"
#include "ui/menu.h"
#include "ui/stack.h"
#include "ui/window.h"

ShellWindows shell_windows;

namespace {

using PaletteColour = uint16_t Palette::*;

// The pop-up windows in the order they are made; each keeps its own frame record, which
// win_frame holds on to.
struct PopupRow {
  Window** handle;
  uint16_t columns, rows;
  PaletteColour frame_fg;
  PaletteColour frame_bg;
};

const PopupRow popups[] = {
    {.handle = &shell_windows.setup,
     .columns = 80,
     .rows = 19,
     .frame_fg = &Palette::yellow,
     .frame_bg = &Palette::blue},
    {.handle = &shell_windows.status_list,
     .columns = 40,
     .rows = 19,
     .frame_fg = &Palette::yellow,
     .frame_bg = &Palette::blue},
    {.handle = &shell_windows.path_entry,
     .columns = 70,
     .rows = 7,
     .frame_fg = &Palette::white,
     .frame_bg = &Palette::blue},
    {.handle = &shell_windows.error_box,
     .columns = 40,
     .rows = 7,
     .frame_fg = &Palette::white,
     .frame_bg = &Palette::red},
    {.handle = &shell_windows.message,
     .columns = 40,
     .rows = 7,
     .frame_fg = &Palette::white,
     .frame_bg = &Palette::blue},
    {.handle = &shell_windows.file_exists,
     .columns = 40,
     .rows = 8,
     .frame_fg = &Palette::white,
     .frame_bg = &Palette::blue},
};
constexpr int popup_count = sizeof popups / sizeof popups[0];

struct PopupFrames {
  FrameStyle frames[popup_count];
};

PopupFrames popup_frames;
PcResetHook reset_hook{[] {
  shell_windows = {};
  popup_frames = {};
}};

}  // namespace

int16_t popups_create() {
  for (int i = 0; i < popup_count; ++i) {
    const PopupRow& p = popups[i];
    if (win_create(p.handle, p.columns, p.rows) < 0) return -1;  // later windows are not made
    win_frame(*p.handle, &popup_frames.frames[i], 'd', 'd', static_cast<int16_t>(palette.*p.frame_fg),
              static_cast<int16_t>(palette.*p.frame_bg));
  }
  return 0;
}

int16_t pulldown_run(Window* menu, int16_t column) {
  win_show(menu, column, 1, 1);
  const int16_t choice = menu_run(menu);
  win_hide(menu);
  return choice;
}
