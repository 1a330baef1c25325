// The Copy Display command's bar in the header area.
#include "output/copy_display.h"
#include "output/output_kinds.h"
#include "shell/bars.h"
#include "ui/display.h"

void copy_bar(int16_t kind) {
  bar_clear();
  screen_puts(2, 1, palette.white, palette.blue, "DORVAS:");
  screen_puts(20, 1, palette.white, palette.blue, "Copy Display to");
  if (kind >= 0 && kind < output_kind_count)
    screen_puts(36, 1, palette.white, palette.blue, output_kinds[kind].bar_text);
  screen_puts(2, 3, palette.light_grey, palette.blue, "F1-Copy Display");
  screen_puts(5, 3, palette.blue, palette.light_grey, "C");  // the C of "Copy"
  screen_puts(62, 3, palette.light_grey, palette.blue, "ESC-Exit");
}
