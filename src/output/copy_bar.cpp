// The Copy Display command's bar in the header area.
#include "output/copy_display.h"
#include "shell/bars.h"
#include "ui/display.h"

namespace {

// The bar text of each OutputKind.
constexpr const char* kind_texts[] = {"Printer (small)", "Printer (large)", "TIFF file", "EPS file"};
constexpr int kind_count = 4;

}  // namespace

void copy_bar(int16_t kind) {
  bar_clear();
  screen_puts(2, 1, palette.white, palette.blue, "DORVAS:");
  screen_puts(20, 1, palette.white, palette.blue, "Copy Display to");
  if (kind >= 0 && kind < kind_count)
    screen_puts(36, 1, palette.white, palette.blue, kind_texts[kind]);
  screen_puts(2, 3, palette.light_grey, palette.blue, "F1-Copy Display");
  screen_puts(5, 3, palette.blue, palette.light_grey, "C");  // the C of "Copy"
  screen_puts(62, 3, palette.light_grey, palette.blue, "ESC-Exit");
}
