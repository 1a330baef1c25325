// The program's character set as Unicode characters.
#include "platform/host/terminal/term_glyphs.h"

namespace {

constexpr char32_t glyphs[256] = {
    U' ', U'÷', U'±', U'∛', U'ⁿ',  U'▶', U'▲', U'▼',   // 00h
    U'∫', U'×', U'A', U'B', U'C',  U'D', U'E', U'F',   // 08h
    U'√', U'¹', U'²', U'∠', U'°',  U'ʳ', U'ᵀ', U'≤',   // 10h
    U'≠', U'≥', U'⁻', U'ᴇ', U'→',  U'³', U'↑', U'↓',   // 18h
    U' ', U'!', U'"', U'#', U'$',  U'%', U'&', U'\'',  // 20h
    U'(', U')', U'*', U'+', U',',  U'-', U'.', U'/',   // 28h
    U'0', U'1', U'2', U'3', U'4',  U'5', U'6', U'7',   // 30h
    U'8', U'9', U':', U';', U'<',  U'=', U'>', U'?',   // 38h
    U'@', U'A', U'B', U'C', U'D',  U'E', U'F', U'G',   // 40h
    U'H', U'I', U'J', U'K', U'L',  U'M', U'N', U'O',   // 48h
    U'P', U'Q', U'R', U'S', U'T',  U'U', U'V', U'W',   // 50h
    U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',   // 58h
    U'`', U'a', U'b', U'c', U'd',  U'e', U'f', U'g',   // 60h
    U'h', U'i', U'j', U'k', U'l',  U'm', U'n', U'o',   // 68h
    U'p', U'q', U'r', U's', U't',  U'u', U'v', U'w',   // 70h
    U'x', U'y', U'z', U'{', U'|',  U'}', U'~', U'▇',   // 78h
    U'₀', U'₁', U'₂', U'₃', U'₄',  U'₅', U'₆', U'₇',   // 80h
    U'₈', U'₉', U'á', U'à', U'â',  U'ä', U'é', U'è',   // 88h
    U'ê', U'ë', U'í', U'ì', U'î',  U'ï', U'ó', U'ò',   // 90h
    U'ô', U'ö', U'ú', U'ù', U'û',  U'ü', U'ç', U'ñ',   // 98h
    U'Á', U'Ä', U'Å', U'É', U'Ö',  U'Ü', U'Ç', U'Ñ',   // A0h
    U'å', U'æ', U'Æ', U'ß', U'α',  U'β', U'γ', U'δ',   // A8h
    U'ε', U'ζ', U'η', U'θ', U'ι',  U'κ', U'λ', U'μ',   // B0h
    U'ν', U'ξ', U'π', U'ρ', U'σ',  U'τ', U'φ', U'χ',   // B8h
    U'ψ', U'ω', U'Γ', U'Δ', U'Θ',  U'Λ', U'Π', U'Σ',   // C0h
    U'Φ', U'Ψ', U'Ω', U'∞', U'∑',  U'∏', U'∂', U'∇',   // C8h
    U'≈', U'∈', U'←', U'↔', U'¿',  U'¡', U' ', U'∝',   // D0h
    U'╔', U'╗', U'═', U'║', U'╚',  U'╝', U'′', U'″',   // D8h
    U'∴', U'∅', U'⊥', U'∥', U'ℓ',  U'◊', U'¤', U' ',   // E0h
    U' ', U' ', U' ', U' ', U' ',  U' ', U' ', U' ',   // E8h
    U' ', U' ', U' ', U' ', U' ',  U' ', U' ', U' ',   // F0h
    U' ', U' ', U' ', U' ', U' ',  U' ', U' ', U'█',   // F8h
};

}  // namespace

char32_t term_glyph(uint8_t code) { return glyphs[code]; }

int term_code_of(char32_t ch) {
  // The printable range first: the bold A-F of 0Ah-0Fh show as plain letters too.
  for (int c = 0x20; c < 0x120; ++c)
    if (glyphs[c & 0xFF] == ch && (c & 0xFF) != 0) return c & 0xFF;
  return -1;
}
