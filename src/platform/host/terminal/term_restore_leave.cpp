// The leave bytes for term_restore_screen: what endwin sends, from the terminal's description.
#include <curses.h>

#include <cstddef>
#include <cstring>

#include "platform/host/terminal/term_restore.h"

size_t term_restore_leave_bytes(char* out, size_t size, bool keypad, const char* then) {
  size_t n = 0;
  const auto add = [&](const char* cap) {
    if (!cap || cap == reinterpret_cast<const char*>(-1)) return;  // absent, or cancelled
    const size_t len = std::strlen(cap);
    if (n + len >= size) return;
    std::memcpy(out + n, cap, len);
    n += len;
  };
  add("\x18");  // CAN: ends an escape sequence that a cut-off frame left half sent
  add(tigetstr("sgr0"));
  add(tigetstr("op"));
  const char* cup = tigetstr("cup");
  if (cup && cup != reinterpret_cast<const char*>(-1)) add(tiparm(cup, LINES - 1, 0));
  add(tigetstr("cnorm"));
  add(tigetstr("rmcup"));
  if (keypad) add(tigetstr("rmkx"));
  add(then);
  if (size > 0) out[n] = '\0';
  return n;
}
