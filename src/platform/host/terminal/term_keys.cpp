// The terminal key decoder.
#include "platform/host/terminal/term_keys.h"

#include <cstdio>
#include <cstring>

#include "platform/host/terminal/term_glyphs.h"

namespace {

constexpr uint8_t esc = 0x1B;

// Scan codes of the printable characters 20h-7Eh on a PC keyboard (US layout).
// clang-format off
constexpr uint8_t ascii_scan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 0-9:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // P-Z[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // p-z{|}~
};
// clang-format on

uint8_t scan_of(uint8_t printable) { return ascii_scan[printable - 0x20]; }

// One byte that is not part of a sequence.
uint16_t byte_key(uint8_t b) {
  switch (b) {
    case 0x0D: return 0x1C0D;  // Enter
    case 0x0A: return 0x1C0A;  // Ctrl-Enter
    case 0x09: return 0x0F09;  // Tab
    case 0x08:
    case 0x7F: return 0x0E08;  // Backspace, as either erase character
    case 0x1B: return 0x011B;
    case 0x00: return 0x0300;  // Ctrl-@
    case 0x1C: return 0x2B1C;
    case 0x1D: return 0x1B1D;
    case 0x1E: return 0x071E;
    case 0x1F: return 0x0C1F;
    default: break;
  }
  if (b < 0x20) return static_cast<uint16_t>(scan_of(static_cast<uint8_t>('a' + b - 1)) << 8 | b);
  if (b < 0x7F) return static_cast<uint16_t>(scan_of(b) << 8 | b);
  return 0;
}

// CSI n ~ (VT220, Linux console, xterm).
uint16_t tilde_key(int n) {
  switch (n) {
    case 1:
    case 7: return 0x4700;  // Home (Find)
    case 2: return 0x5200;  // Ins
    case 3: return 0x5300;  // Del
    case 4:
    case 8: return 0x4F00;  // End (Select)
    case 5: return 0x4900;  // PgUp
    case 6: return 0x5100;  // PgDn
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<uint16_t>((0x3B + n - 11) << 8);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<uint16_t>((0x40 + n - 17) << 8);
    case 23: return 0x8500;  // F11
    case 24: return 0x8600;  // F12
    case 200: return keys_paste_begin;
    case 201: return keys_paste_end;
    default: return 0;
  }
}

// The final letter of CSI or SS3: arrows, Home, End, F1-F4, Shift-Tab, keypad Enter.
uint16_t final_key(uint8_t f) {
  switch (f) {
    case 'A': return 0x4800;
    case 'B': return 0x5000;
    case 'C': return 0x4D00;
    case 'D': return 0x4B00;
    case 'H': return 0x4700;
    case 'F': return 0x4F00;
    case 'P': return 0x3B00;
    case 'Q': return 0x3C00;
    case 'R': return 0x3D00;
    case 'S': return 0x3E00;
    case 'Z': return 0x0F00;
    case 'M': return 0x1C0D;
    default: return 0;
  }
}

enum class Parse { incomplete, done };

// The terminfo key capabilities and the PC keys they are.
struct KeyCapability {
  const char* name;
  uint16_t word;
};
constexpr KeyCapability key_capabilities[] = {
    {"kf1", 0x3B00},   {"kf2", 0x3C00},   {"kf3", 0x3D00},   {"kf4", 0x3E00},   {"kf5", 0x3F00},
    {"kf6", 0x4000},   {"kf7", 0x4100},   {"kf8", 0x4200},   {"kf9", 0x4300},   {"kf10", 0x4400},
    {"kf11", 0x8500},  {"kf12", 0x8600},  {"kcuu1", 0x4800}, {"kcud1", 0x5000}, {"kcuf1", 0x4D00},
    {"kcub1", 0x4B00}, {"khome", 0x4700}, {"kend", 0x4F00},  {"kpp", 0x4900},   {"knp", 0x5100},
    {"kich1", 0x5200}, {"kdch1", 0x5300}, {"kcbt", 0x0F00},  {"kent", 0x1C0D},
};
static_assert(sizeof key_capabilities / sizeof key_capabilities[0] == keys_named_max);

// The terminal's named sequence at p: the longest one complete in p, else incomplete while p
// could still become one, else done with no key (the built-in forms decide).
Parse parse_named(const KeyDecoder* d, const uint8_t* p, int n, int* used, uint16_t* key) {
  int best = 0;
  bool could_grow = false;
  for (int i = 0; i < d->named_count; ++i) {
    const NamedKey& k = d->named[i];
    const int len = static_cast<int>(std::strlen(k.bytes));
    const int common = len < n ? len : n;
    if (std::memcmp(k.bytes, p, static_cast<size_t>(common)) != 0) continue;
    if (len <= n) {
      if (len > best) {
        best = len;
        *key = k.word;
      }
    } else {
      could_grow = true;
    }
  }
  if (best) {
    *used = best;
    return Parse::done;
  }
  *used = 0;
  return could_grow ? Parse::incomplete : Parse::done;
}

// A sequence at p[0] = ESC: *used bytes make *key (0: a sequence of no key, dropped).
Parse parse_escape(const uint8_t* p, int n, int* used, uint16_t* key) {
  *key = 0;
  if (n < 2) return Parse::incomplete;
  if (p[1] == '[') {
    if (n < 3) return Parse::incomplete;
    if (p[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
      if (n < 4) return Parse::incomplete;
      *used = 4;
      if (p[3] >= 'A' && p[3] <= 'E') *key = static_cast<uint16_t>((0x3B + p[3] - 'A') << 8);
      return Parse::done;
    }
    // The first parameter, held at first_cap once it passes every key's number, so a long
    // run of digits never wraps round onto one.
    constexpr int first_cap = 1000;
    int i = 2, first = 0;
    bool in_first = true;
    while (i < n && p[i] >= 0x20 && p[i] <= 0x3F) {
      if (p[i] >= '0' && p[i] <= '9' && in_first)
        first = first < first_cap ? first * 10 + (p[i] - '0') : first_cap;
      if (p[i] == ';') in_first = false;
      ++i;
    }
    if (i == n) return Parse::incomplete;
    *used = i + 1;
    if (p[i] < 0x40 || p[i] > 0x7E) {  // not a sequence after all: drop the ESC [ part
      *used = i;
      return Parse::done;
    }
    *key = p[i] == '~' ? tilde_key(first) : final_key(p[i]);
    if (p[i] == 'M') *key = 0;  // CSI M is a mouse report, not keypad Enter
    return Parse::done;
  }
  if (p[1] == 'O') {  // SS3: xterm application cursor keys, VT220 PF1-PF4
    if (n < 3) return Parse::incomplete;
    *used = 3;
    *key = final_key(p[2]);
    return Parse::done;
  }
  // ESC ESC, or ESC and a key typed on its heels: the Escape key, then the rest. The program
  // has no Alt keys, so ESC and a letter is no Alt-letter.
  *used = 1;
  *key = 0x011B;
  return Parse::done;
}

// A report at p[0] = ESC, p[1] = ']': through its BEL or ESC \\, its text kept in d->report.
Parse parse_report(KeyDecoder* d, const uint8_t* p, int n, int* used) {
  for (int i = 2; i < n; ++i) {
    const bool bel = p[i] == 0x07, st = p[i] == esc && i + 1 < n && p[i + 1] == '\\';
    if (p[i] == esc && i + 1 == n) return Parse::incomplete;
    if (!bel && !st) continue;
    const int len =
        i - 2 < static_cast<int>(sizeof d->report) - 1 ? i - 2 : static_cast<int>(sizeof d->report) - 1;
    std::memcpy(d->report, p + 2, static_cast<size_t>(len));
    d->report[len] = '\0';
    *used = bel ? i + 1 : i + 2;
    return Parse::done;
  }
  return Parse::incomplete;
}

// A UTF-8 character: the program's code that shows it, character only.
Parse parse_utf8(const uint8_t* p, int n, int* used, uint16_t* key) {
  *key = 0;
  const int length = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 1;
  if (length == 1) {  // a stray continuation byte
    *used = 1;
    return Parse::done;
  }
  if (n < length) return Parse::incomplete;
  char32_t cp = p[0] & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      *used = i;
      return Parse::done;
    }
    cp = cp << 6 | (p[i] & 0x3F);
  }
  *used = length;
  const int code = term_code_of(cp);
  if (code > 0) *key = static_cast<uint16_t>(code);
  return Parse::done;
}

void drop(KeyDecoder* d, int used) {
  std::memmove(d->pending, d->pending + used, static_cast<size_t>(d->count - used));
  d->count -= used;
}

// Decodes what is pending; stops at an incomplete sequence unless `flush` (after the wait).
int decode(KeyDecoder* d, uint16_t* out, int max, bool flush) {
  int emitted = 0;
  while (d->count > 0 && emitted < max) {
    int used = 1;
    uint16_t key = 0;
    const uint8_t b = d->pending[0];
    Parse r = Parse::done;
    if (b == esc && d->count > 1 && d->pending[1] == ']') {
      r = parse_report(d, d->pending, d->count, &used);
    } else if (b == esc) {
      r = parse_named(d, d->pending, d->count, &used, &key);
      if (r == Parse::done && used == 0) r = parse_escape(d->pending, d->count, &used, &key);
    } else if (b >= 0x80)
      r = parse_utf8(d->pending, d->count, &used, &key);
    else
      key = byte_key(b);
    if (r == Parse::incomplete) {
      if (!flush && d->count < static_cast<int>(sizeof d->pending)) break;
      used = 1;
      key = b == esc ? 0x011B : 0;  // a lone ESC is the Escape key; a cut character is lost
    }
    if (key) out[emitted++] = key;
    drop(d, used);
  }
  return emitted;
}

}  // namespace

void keys_reset(KeyDecoder* d) { d->count = 0; }

void keys_from_terminfo(KeyDecoder* d, const char* (*lookup)(const char* capability)) {
  d->named_count = 0;
  for (const KeyCapability& c : key_capabilities) {
    const char* bytes = lookup(c.name);
    if (!bytes || bytes == reinterpret_cast<const char*>(-1)) continue;
    const size_t len = std::strlen(bytes);
    if (len < 2 || len >= sizeof d->named[0].bytes || bytes[0] != esc) continue;
    NamedKey& k = d->named[d->named_count++];
    std::memcpy(k.bytes, bytes, len + 1);
    k.word = c.word;
  }
}

int keys_feed(KeyDecoder* d, const uint8_t* bytes, int n, uint16_t* out, int max) {
  int emitted = 0;
  for (int i = 0; i < n; ++i) {
    if (d->count == static_cast<int>(sizeof d->pending))
      emitted += decode(d, out + emitted, max - emitted, false);
    if (d->count == static_cast<int>(sizeof d->pending)) break;  // out is full
    d->pending[d->count++] = bytes[i];
  }
  return emitted + decode(d, out + emitted, max - emitted, false);
}

bool keys_waiting(const KeyDecoder* d) { return d->count > 0; }

bool keys_take_report(KeyDecoder* d, char* out, int size) {
  if (!d->report[0] || size <= 0) return false;
  std::snprintf(out, static_cast<size_t>(size), "%s", d->report);
  d->report[0] = '\0';
  return true;
}

int keys_timeout(KeyDecoder* d, uint16_t* out, int max) { return decode(d, out, max, true); }
