// The pull-down the terminal demo and the terminal benchmark show: two entries in the main
// screen's colours, a double frame and a shadow, left and right and ESC to leave it.
#pragma once

#include <cstdint>

#include "ui/menu.h"

inline constexpr uint16_t demo_exit_keys[] = {0x4B00, 0x4D00, 0x011B, 0};
inline MenuColours demo_colours{7, 1, 15, 0, 7};
inline FrameStyle demo_frame{14, 1, 'd', 'd'};
inline ShadowStyle demo_shadow{4, 0, -1};
inline MenuKeys demo_keys{0x4700, 0x4F00, 0x4800, 0x5000, 0x1C0D, 0x4900, 0x5100, 0, 0, demo_exit_keys};
inline const char* const demo_entries[] = {"Copy Display ", "Quit", nullptr};
inline const int16_t demo_hot[] = {0, 0};
inline MenuDef demo_menu_def{&demo_colours, &demo_frame, &demo_shadow, &demo_keys, 14, 1,       1,
                             nullptr,       ' ',         demo_entries, 0,          0,  demo_hot};
