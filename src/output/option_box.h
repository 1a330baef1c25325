// The choice lines of the file-exists and disk-error boxes, and the keys that answer them.
//
// Each option is one line of the box at (column, first_row + i): light grey on the box's
// colour, with its hot letter (the line's second cell) the other way round; the selected line
// is reversed. The box is shown at column 20, row 14 on level 1, typed-ahead keys are flushed
// before every key is read, and the box is taken off the screen once answered. Enter answers
// the selected option, Escape the box's escape answer, an option's hot letter (folded to upper
// case) that option; Up and Down move the selection round the list. Other keys are ignored.
#pragma once

#include <cstdint>

struct Window;

struct OptionBox {
  Window* window = nullptr;
  const char* const* options = nullptr;  // the lines, each as wide as the others
  const char* hot_letters = nullptr;     // upper case, one per option
  int16_t count = 0;
  int16_t column = 0, first_row = 0;  // buffer position of the first line
  int16_t colour = 0;                 // the box's background
  int16_t escape_answer = 0;
};

// Draws the options on the box's buffer (what the caller wrote around them stays), shows the
// box and gives the answer. With only_selected the selected option is the one line drawn and
// the one a letter answers, and the arrows do nothing.
int16_t option_box_run(const OptionBox& box, int16_t selected, bool only_selected);
