// The three pull-downs of the main menu bar: their definitions and the style records they
// share, and their building at start-up.
#include <array>

#include "app/app.h"
#include "output/output_kinds.h"
#include "platform/pc.h"
#include "shell/shell_windows.h"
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
  return {.colours = {.normal_fg = 7, .normal_bg = 1, .hot_switch = 15, .highlight_fg = 0, .highlight_bg = 7},
          .frame = {.fg = 14, .bg = 1, .a = 'd', .b = 'd'},
          .shadow = {.type = 4, .colour = 0, .character = -1},
          .keys = {.home = 0x4700,
                   .end = 0x4F00,
                   .up = 0x4800,
                   .down = 0x5000,
                   .enter = 0x1C0D,
                   .page_up = 0x4900,
                   .page_down = 0x5100,
                   .exit_keys = exit_keys}};
}

const char* const exit_entries[] = {" Yes  ", " No  ", nullptr};
constexpr int16_t exit_hot[] = {1, 1};
const char* const utilities_entries[] = {"System Setup ", "About ", nullptr};
constexpr int16_t utilities_hot[] = {0, 0};
// One line per output kind, in the table's order, ended by null.
constexpr auto copy_entries = [] {
  std::array<const char*, output_kind_count + 1> entries{};
  for (int k = 0; k < output_kind_count; ++k) entries[k] = output_kinds[k].menu_entry;
  return entries;
}();
constexpr auto copy_hot = [] {
  std::array<int16_t, output_kind_count> hot{};
  for (int k = 0; k < output_kind_count; ++k) hot[k] = output_kinds[k].hot_letter;
  return hot;
}();
static_assert(copy_entries.size() == copy_hot.size() + 1 && copy_hot.size() == output_kind_count);

struct Pulldowns {
  PulldownStyle style;
  MenuDef exit, utilities, copy;
};

Pulldowns pulldowns;

MenuDef definition(const char* title, const char* const* entries, const int16_t* hot) {
  return {.colours = &pulldowns.style.colours,
          .frame = &pulldowns.style.frame,
          .shadow = &pulldowns.style.shadow,
          .keys = &pulldowns.style.keys,
          .title_fg = 14,
          .title_bg = 1,
          .title_col = 1,
          .title = title,
          .fill = ' ',
          .entries = entries,
          .hot_letters = hot};
}

// menu_create writes into the definitions and win_frame into the style: fresh for every run.
PcResetHook reset_hook{[] {
  pulldowns.style = style_defaults();
  pulldowns.exit = definition("Exit", exit_entries, exit_hot);
  pulldowns.utilities = definition("Utilities", utilities_entries, utilities_hot);
  pulldowns.copy = definition("CopyDisplay", copy_entries.data(), copy_hot.data());
}};

}  // namespace

int16_t pulldowns_create() {
  if (menu_create(&shell_windows.exit_menu, &pulldowns.exit, 0, 0) != 0) return -1;
  if (menu_create(&shell_windows.utilities_menu, &pulldowns.utilities, 0, 0) != 0) return -1;
  if (menu_create(&shell_windows.copy_menu, &pulldowns.copy, 0, 0) != 0) return -1;
  return 0;
}
