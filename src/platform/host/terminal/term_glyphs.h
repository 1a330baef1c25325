// The Unicode look-alike of each of the 256 codes of the program's character set, as the host
// terminal shows them: the calculator's symbols, letters and the double-line frame pieces
// (D8h-DDh: top-left, top-right, horizontal, vertical, bottom-left, bottom-right) and the full
// block FFh. Blank codes show as a space.
#pragma once

#include <cstdint>

char32_t term_glyph(uint8_t code);
// The code whose glyph is ch (the first, for typed characters); -1 when none shows it.
int term_code_of(char32_t ch);
