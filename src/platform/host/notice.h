// Host notices: what the machine has to tell the user about its bindings while the program
// runs (a serial device that cannot be opened and why, an adapter unplugged, a printer device
// that fails).
//
// Principles of operation
// - A notice is one line. Its control bytes (C0, DEL, C1, and bytes that are no UTF-8) are
//   written as \xHH, so a device name or an error text never reaches the terminal as a
//   control sequence.
// - While the terminal is taken, the terminal shows the line at once where it never covers
//   the PC's 25 rows: on the row below them when the terminal has one, else in its title. The
//   line is also kept, and every kept line is printed on standard error once the program has
//   ended ("dorvas: " first), the one report after exit. The same text is kept once.
// - While nobody shows notices (before the terminal is taken, after it is given back, with no
//   display) the line goes to standard error at once and is not kept: it already lands on the
//   user's normal screen. The last such line before the terminal is taken (a binding refused
//   at boot) is shown there too once it is, since the screen hides what came before it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

void host_notice(const char* text);
// text, said earlier, no longer holds (a printer that prints again): the live display stops
// showing it if it still does. The report after exit keeps it.
void host_notice_withdraw(const char* text);

// The terminal's live display: returns true when it showed the (escaped) line; an empty line
// clears what it shows.
using host_notice_fn = bool (*)(const char* line);
void host_notice_show_with(host_notice_fn fn);

// The last line said while nobody showed notices, escaped, once; null when none is left.
const char* host_notice_early();

// text with its control bytes written as \xHH, cut (at a character) to fit size; returns the
// length written.
size_t host_notice_escape(const char* text, char* out, size_t size);
// The same, whole: a name or reason for a tool's own line on standard error.
std::string host_notice_escaped(const std::string& text);

// A notice line of n characters fitted to cols columns of the notice row, into out (at most
// max characters; the count is returned). A line too long keeps its ends, where the reason
// stands: the longest name in it (a run without blanks, such as a device path) loses its
// middle to an ellipsis ("\u2026", or "..." without unicode), down to 8 columns, then the
// next longest; only a line still too long is cut at the end. width gives each character's
// columns.
int host_notice_fit(const wchar_t* in, int n, int cols, bool unicode, int (*width)(wchar_t), wchar_t* out,
                    int max);

// Prints the kept lines to `to`, then forgets them. Runs on stderr at exit.
void host_notice_report(std::FILE* to);
