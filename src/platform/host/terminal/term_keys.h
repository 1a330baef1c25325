// Terminal input bytes to PC key words (scan code x 256 + character), as a PC keyboard gives
// them: letters, digits and punctuation with their scan codes, Enter 1C0Dh, Esc 011Bh,
// Backspace (7Fh or 08h) 0E08h, Tab 0F09h, Ctrl-letters, and the escape sequences of xterm,
// VT220 and the Linux console for the arrows, Home, End, PgUp, PgDn, Ins, Del and F1-F12
// (modifier parameters ignored), and the marks of a bracketed paste. ESC followed by anything
// that begins no sequence (a letter too: the program has no Alt keys) is the Escape key, then
// that key; a UTF-8 character the program's character set shows becomes that code. A sequence
// that stops after its ESC waits: keys_timeout, called after keys_esc_wait_ms without more
// input, makes the ESC the Escape key and decodes what followed it as plain keys. Unknown CSI
// and SS3 sequences are dropped whole. The keys the terminal's own terminfo entry names (a
// VT100's F5 is ESC O t, its F10 ESC O x) are read first, as that entry gives them; the forms
// above stay for terminals whose entry names fewer keys than they send. A report the terminal
// sends back (OSC: ESC ] ... BEL or ESC \\, the answer to a colour query) is no key: it is
// kept for keys_take_report.
#pragma once

#include <cstdint>

constexpr uint64_t keys_esc_wait_ms = 50;

// Bracketed paste (CSI 200~ ... CSI 201~): words no key gives, around the pasted keys.
constexpr uint16_t keys_paste_begin = 0xFFFE;
constexpr uint16_t keys_paste_end = 0xFFFF;

// A key sequence of the terminal's own: its bytes (NUL-ended) and the key word it gives.
struct NamedKey {
  char bytes[16];
  uint16_t word;
};
constexpr int keys_named_max = 24;  // every terminfo key capability keys_from_terminfo reads

struct KeyDecoder {
  uint8_t pending[32];
  int count;
  NamedKey named[keys_named_max];
  int named_count;
  char report[32];  // the last OSC report's text (between ESC ] and its end), NUL-ended
};

// Drops what is pending; the terminal's named keys stay.
void keys_reset(KeyDecoder* d);
// Reads the key capabilities (kf1..kf12, kcuu1, khome, ...) through lookup (tigetstr, say:
// nullptr or (char*)-1 for a capability the entry lacks). A sequence that begins with ESC is
// taken; the single bytes (Backspace, Enter) keep their PC meaning whatever the entry says.
void keys_from_terminfo(KeyDecoder* d, const char* (*lookup)(const char* capability));
// Decodes bytes; writes at most max words to out and returns their count.
int keys_feed(KeyDecoder* d, const uint8_t* bytes, int n, uint16_t* out, int max);
bool keys_waiting(const KeyDecoder* d);  // a sequence is begun and not complete
// The last report the terminal sent ("12;rgb:ffff/ffff/ffff"), into out; false when none came
// since the last call.
bool keys_take_report(KeyDecoder* d, char* out, int size);
int keys_timeout(KeyDecoder* d, uint16_t* out, int max);
