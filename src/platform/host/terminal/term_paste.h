// Pasted keys (and the keys after the first of one read), held back and handed to the keyboard
// one at a time, as a typist would type them: the terminal offers the next only when the
// program has taken the last, so a dialog that throws away typed-ahead keys before it reads
// still gets every pasted one.
#pragma once

#include <cstdint>

constexpr int paste_capacity = 4096;  // keys; a longer paste is cut, and said so

struct PasteQueue {
  uint16_t words[paste_capacity] = {};
  int head = 0;
  int count = 0;
  bool open = false;  // between the paste's marks
  int dropped = 0;    // keys past the capacity in this paste
};

void paste_clear(PasteQueue* q);
void paste_add(PasteQueue* q, uint16_t word);  // counted in dropped when full
bool paste_take(PasteQueue* q, uint16_t* word);
