// The three pull-downs of the main menu bar: their definitions and the style records they
// share, and their building at start-up.
#include "app/app.h"
#include "app/shell_windows.h"
#include "platform/pc.h"
#include "ui/menu.h"

namespace {

// Fixed colour numbers, not the palette: the pull-downs look the same on every display.
constexpr uint16_t exit_keys[] = {0x4B00, 0x4D00, 0x011B, 0};  // Left, Right, Escape

struct PulldownStyle {
  MenuColours colours;
  FrameStyle frame;
  ShadowStyle shadow;
  MenuKeys keys;
};

PulldownStyle style_defaults() {
  return {{7, 1, 15, 0, 7},
          {14, 1, 'd', 'd'},
          {4, 0, -1},
          {0x4700, 0x4F00, 0x4800, 0x5000, 0x1C0D, 0x4900, 0x5100, 0, 0, exit_keys}};
}

const char* const exit_entries[] = {" Yes  ", " No  ", nullptr};
constexpr int16_t exit_hot[] = {1, 1};
const char* const utilities_entries[] = {"System Setup ", "About ", nullptr};
constexpr int16_t utilities_hot[] = {0, 0};
const char* const copy_entries[] = {" to Printer (Small) ", " to Printer (Large) ", " to TIFF File ",
                                    " to EPS File ", nullptr};
constexpr int16_t copy_hot[] = {13, 13, 4, 4};

struct Pulldowns {
  PulldownStyle style;
  MenuDef exit, utilities, copy;
};

Pulldowns pulldowns;

MenuDef definition(const char* title, const char* const* entries, const int16_t* hot) {
  return {&pulldowns.style.colours, &pulldowns.style.frame, &pulldowns.style.shadow, &pulldowns.style.keys, 14, 1, 1, title, ' ',
          entries, 0, 0, hot};
}

// menu_create writes into the definitions and win_frame into the style: fresh for every run.
PcResetHook reset_hook{[] {
  pulldowns.style = style_defaults();
  pulldowns.exit = definition("Exit", exit_entries, exit_hot);
  pulldowns.utilities = definition("Utilities", utilities_entries, utilities_hot);
  pulldowns.copy = definition("CopyDisplay", copy_entries, copy_hot);
}};

}  // namespace

int16_t pulldowns_create() {
  if (menu_create(&shell_windows.exit_menu, &pulldowns.exit, 0, 0) != 0) return -1;
  if (menu_create(&shell_windows.utilities_menu, &pulldowns.utilities, 0, 0) != 0) return -1;
  if (menu_create(&shell_windows.copy_menu, &pulldowns.copy, 0, 0) != 0) return -1;
  return 0;
}
