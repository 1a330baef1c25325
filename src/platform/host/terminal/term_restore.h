// The terminal given back from a signal handler.
//
// Principles of operation
// - Everything a handler needs is made ready while the program runs: the settings found at
//   start, a descriptor of the terminal of our own that never blocks (opened anew, so the
//   shell's descriptor keeps its flags), /dev/null, and, while the screen is taken, the
//   descriptor ncurses writes to and the bytes that leave the screen as endwin would. The
//   full-screen terminal and rz31grab --watch both give their terminal back through it.
// - term_restore_cut_off (a power signal) points ncurses' descriptor at /dev/null: a terminal
//   that takes no more output (stopped, or nobody reading it) cannot hold a write, and a write
//   already waiting completes into nothing, so the orderly stop is reached.
// - term_restore_now (a give-back step: a crash, an overdue stop; and the orderly stop after a
//   cut-off) cuts off too, sends the leave bytes waiting at most term_leave_wait_ms for room,
//   and puts the settings back at once (TCSANOW). It does its work once.
// Both are async-signal-safe: system calls on prepared descriptors and fixed buffers only.
#pragma once

#include <termios.h>

#include <cstddef>

constexpr int term_leave_wait_ms = 200;

// The terminal: its settings go back on settings_fd (null original: none kept), the leave
// bytes to the terminal out_fd is.
void term_restore_attach(int settings_fd, int out_fd, const termios* original);
// The screen is taken: ncurses writes to screen_fd, and leave gives it back. screen_fd -1: the
// screen is the user's own again (a handler then only puts the settings back).
void term_restore_screen(int screen_fd, const char* leave);
// The leave bytes, made while the program runs from ncurses' screen and the terminal's
// description: what endwin sends, in its order (after a CAN, which ends an escape sequence a
// cut-off frame left half sent: sgr0, op, the cursor to the last line, cnorm, rmcup, rmkx where
// the keypad was put in application mode), then the binding's own bytes (then; may be null).
// Each piece that fits whole; NUL-ended in out. Its length.
size_t term_restore_leave_bytes(char* out, size_t size, bool keypad, const char* then);

void term_restore_cut_off();
bool term_restore_is_cut_off();
void term_restore_now();
