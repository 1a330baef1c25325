// The file-exists box: overwrite, rename, skip or exit, with the last answer remembered.
#include "output/file_dialogs.h"
#include "output/option_box.h"
#include "platform/pc.h"
#include "shell/shell_windows.h"
#include "ui/display.h"
#include "ui/kbd.h"
#include "ui/text.h"

namespace {

constexpr int option_count = 4;
// The order is the answer's meaning: index 0 to 3 is returned as it stands and must match
// exists_overwrite to exists_exit, and hot_letters must follow it.
constexpr const char* options[option_count] = {
    " OVERWRITE the existing file. ",
    " RENAME the file.             ",
    " SKIP, discard the data.      ",
    " EXIT, quit saving files.     ",
};
constexpr char hot_letters[option_count] = {'O', 'R', 'S', 'E'};  // each option's first letter
constexpr int16_t option_col = 4, first_option_row = 2;

struct ExistsState {
  int16_t remembered;  // the last answer, highlighted when the box opens next
};
ExistsState exists_box;
// Zero is exists_overwrite, so the first box after a reset opens on OVERWRITE.
PcResetHook reset_hook{[] { exists_box = {}; }};

}  // namespace

int16_t file_exists_box(const char* name) {
  Window* w = shell_windows.file_exists;
  beep();
  win_clear(w, nullptr, palette.white, palette.blue, ' ');
  // A client position: row 0 here is buffer row 1, just above the options, which start at buffer
  // row 2.
  win_gotoxy(w, 1, 0);
  win_printf(w, palette.white, palette.blue, "File  %s  already exists.", name);
  const OptionBox box{.window = w,
                      .options = options,
                      .hot_letters = hot_letters,
                      .count = option_count,
                      .column = option_col,
                      .first_row = first_option_row,
                      .colour = static_cast<int16_t>(palette.blue),
                      .escape_answer = exists_skip};
  const int16_t answer = option_box_run(box, exists_box.remembered, false);
  // Escape's answer is remembered like the others, so after an Escape the next box opens on SKIP.
  exists_box.remembered = answer;
  return answer;
}
