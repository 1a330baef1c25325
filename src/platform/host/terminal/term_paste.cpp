// The queue of pasted keys: a ring of fixed size.
#include "platform/host/terminal/term_paste.h"

// Words leave in arrival order: head marks the oldest, and head + count, wrapped, the next free
// slot.
void paste_clear(PasteQueue* q) {
  q->head = 0;
  q->count = 0;
  q->open = false;
  q->dropped = 0;
}

void paste_add(PasteQueue* q, uint16_t word) {
  // A full ring loses the new word, not a queued one.
  if (q->count == paste_capacity) {
    ++q->dropped;
    return;
  }
  q->words[(q->head + q->count) % paste_capacity] = word;
  ++q->count;
}

bool paste_take(PasteQueue* q, uint16_t* word) {
  // On an empty queue *word stays unwritten.
  if (q->count == 0) return false;
  *word = q->words[q->head];
  q->head = (q->head + 1) % paste_capacity;
  --q->count;
  return true;
}
