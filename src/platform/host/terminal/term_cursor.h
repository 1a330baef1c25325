// The terminal's cursor style from the BIOS cursor lines.
//
// The PC draws its cursor on the scan lines start..end of the character cell (an underline
// by default: the last two lines). A terminal offers styles instead; the lines choose the
// nearest: a cursor that starts in the lower half of the cell is an underline, any other
// (a half or full block, a split cursor) a block. Both blink, as the PC's does. xterm and its
// kin take DECSCUSR (CSI n SP q); the Linux console, to which CSI n q sets the keyboard LEDs,
// takes its own CSI ? n c.
//
// The cursor's colour: a VGA draws the cursor in the foreground colour of the cell it stands
// on, where a terminal uses a colour of its own (grey on a light grey field in many dark
// themes). OSC 12 sets the terminal's cursor colour; OSC 112 gives its default back.
#pragma once

#include <cstddef>
#include <cstdint>

enum class CursorStyle : uint8_t { terminal_default, underline, block };

// start and end as INT 10h 01h takes them (CH, CL; bit 5 of CH hides, and is ignored here);
// cell_height 0 counts as 8 lines.
CursorStyle term_cursor_style(uint8_t start, uint8_t end, uint8_t cell_height);

// The bytes that set the style; terminal_default gives the terminal's own style back.
const char* term_cursor_sequence(CursorStyle style, bool linux_console);

// The OSC 12 bytes that colour the cursor as a VGA shows the foreground colour fg (0-15).
void term_cursor_colour_sequence(uint8_t fg, char* out, size_t size);
constexpr const char* term_cursor_colour_query = "\x1b]12;?\x07";
constexpr const char* term_cursor_colour_default = "\x1b]112\x07";
