// The terminal's cursor style from the BIOS cursor lines.
//
// The PC draws its cursor on the scan lines start..end of the character cell (an underline
// by default: the last two lines). A terminal offers styles instead; the lines choose the
// nearest: a cursor that starts in the lower half of the cell is an underline, any other
// (a half or full block, a split cursor) a block. Both blink, as the PC's does. xterm and its
// kin take DECSCUSR (CSI n SP q); the Linux console, to which CSI n q sets the keyboard LEDs,
// takes its own CSI ? n c.
#pragma once

#include <cstdint>

enum class CursorStyle : uint8_t { terminal_default, underline, block };

// start and end as INT 10h 01h takes them (CH, CL; bit 5 of CH hides, and is ignored here);
// cell_height 0 counts as 8 lines.
CursorStyle term_cursor_style(uint8_t start, uint8_t end, uint8_t cell_height);

// The bytes that set the style; terminal_default gives the terminal's own style back.
const char* term_cursor_sequence(CursorStyle style, bool linux_console);
