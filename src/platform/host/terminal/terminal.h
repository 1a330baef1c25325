// The host terminal: the PC's display and keyboard in the user's terminal (ncursesw).
//
// Principles of operation
// - The adapter is the --display choice; without one: vga, vga-mono when NO_COLOR is set or the
//   terminal has fewer than 8 colours, none when standard input or output is not a terminal.
//   An adapter with no terminal, or with a terminal type that has no description to draw with,
//   would have no screen and no keys: reported on standard error, and taken as none.
// - The terminal settings found at boot are kept. The program's first mode set takes the
//   terminal over (raw keys, the alternate screen, bracketed paste); the mode set that drops
//   the program's font (vid_restore's) gives it back, so a refusal never touches the screen and
//   the text at exit lands on the user's normal screen. Every way out (normal end, refusal, a
//   power signal, a crash) restores the settings found at boot and the modes set beside
//   ncurses' own: for a signal, from bytes prepared in advance (term_restore.h).
// - Screen: the visible text page at the top left, 80x25, each code through one Unicode table,
//   attributes to the 16 colours (the monochrome look in mode 07h), the hardware cursor from
//   the BIOS cursor place, and its lines as an underline or block cursor (term_cursor.h), in
//   colour modes in the foreground colour of the cell it stands on, as a VGA draws it (OSC
//   12; not on the Linux console). The user's cursor colour is asked for when the screen is
//   taken and given back at every way out: as the terminal told it, else its default (OSC
//   112). Only cells that changed since the last write are sent, once per idle.
// - A terminal smaller than 80x25 is asked to grow (the xterm window-size request) and shows,
//   until it has, the size it has and the size it needs; its keys are held back from the
//   program, except q, which stops the machine through the program's orderly stop.
// - Host notices (notice.h) stand on the row below the PC's 25 when the terminal has one, else
//   in its title (saved at the first and put back at give-back); the PC's rows are never
//   drawn over.
// - Keys: each decoded key is one key event (one IRQ 1); a lone ESC becomes Escape after
//   keys_esc_wait_ms. The first key of one read goes straight in; the others of that read,
//   and a bracketed paste, follow one at a time once the program has taken the last
//   (term_paste.h), as a typist's would. The bell is BEL.
#pragma once

#include "platform/host/machine/options.h"

// The --display default for a terminal on these descriptors.
const char* host_display_default(int in_fd, int out_fd);
// The terminal type (TERM) has a description the screen can be drawn with.
bool host_terminal_known(int out_fd);

// Installs the adapter and binds the terminal on standard input and output.
void host_terminal_boot(const MachineOptions& opts);
// The same on other descriptors (a pty in tests and benchmarks); display null: the default.
void host_terminal_attach(const char* display, int in_fd, int out_fd);
