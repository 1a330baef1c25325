// Terminal byte sequences replayed into the key decoder, one row per form of a key.
#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>

#include <string>
#include <vector>

#include "platform/host/terminal/term_glyphs.h"
#include "platform/host/terminal/term_keys.h"

namespace {

std::vector<uint16_t> decode(const std::string& bytes, bool then_wait = false) {
  KeyDecoder d{};
  uint16_t out[64];
  int n =
      keys_feed(&d, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), out, 64);
  if (then_wait) n += keys_timeout(&d, out + n, 64 - n);
  return {out, out + n};
}

struct Row {
  const char* key;
  const char* bytes;
  uint16_t word;
};

// Every key the program compares, in the forms xterm (normal and application cursor mode),
// VT220 and the Linux console send.
const Row rows[] = {
    {"Enter", "\r", 0x1C0D},
    {"Enter (keypad, application mode)", "\033OM", 0x1C0D},
    {"Backspace (DEL)", "\x7F", 0x0E08},
    {"Backspace (BS)", "\x08", 0x0E08},
    {"Tab", "\t", 0x0F09},
    {"Shift-Tab", "\033[Z", 0x0F00},
    {"Delete", "\033[3~", 0x5300},
    {"Insert", "\033[2~", 0x5200},
    {"F1 xterm/VT220", "\033OP", 0x3B00},
    {"F1 old xterm", "\033[11~", 0x3B00},
    {"F1 Linux", "\033[[A", 0x3B00},
    {"F2 xterm", "\033OQ", 0x3C00},
    {"F3 xterm/VT220", "\033OR", 0x3D00},
    {"F3 old xterm", "\033[13~", 0x3D00},
    {"F3 Linux", "\033[[C", 0x3D00},
    {"F4 xterm", "\033OS", 0x3E00},
    {"F5 xterm/VT220", "\033[15~", 0x3F00},
    {"F5 Linux", "\033[[E", 0x3F00},
    {"F6", "\033[17~", 0x4000},
    {"F9", "\033[20~", 0x4300},
    {"F10", "\033[21~", 0x4400},
    {"F11", "\033[23~", 0x8500},
    {"F12", "\033[24~", 0x8600},
    {"Up", "\033[A", 0x4800},
    {"Up (application)", "\033OA", 0x4800},
    {"Up with Ctrl (modifier ignored)", "\033[1;5A", 0x4800},
    {"Down", "\033[B", 0x5000},
    {"Down (application)", "\033OB", 0x5000},
    {"Right", "\033[C", 0x4D00},
    {"Right (application)", "\033OC", 0x4D00},
    {"Left", "\033[D", 0x4B00},
    {"Left (application)", "\033OD", 0x4B00},
    {"Home xterm", "\033[H", 0x4700},
    {"Home xterm (application)", "\033OH", 0x4700},
    {"Home VT220/Linux", "\033[1~", 0x4700},
    {"Home rxvt", "\033[7~", 0x4700},
    {"End xterm", "\033[F", 0x4F00},
    {"End xterm (application)", "\033OF", 0x4F00},
    {"End VT220/Linux", "\033[4~", 0x4F00},
    {"End rxvt", "\033[8~", 0x4F00},
    {"Page Up", "\033[5~", 0x4900},
    {"Page Down", "\033[6~", 0x5100},
    {"F5 with Shift (modifier ignored)", "\033[15;2~", 0x3F00},
    {"c", "c", 0x2E63},
    {"C", "C", 0x2E43},
    {"x", "x", 0x2D78},
    {"u", "u", 0x1675},
    {"q", "q", 0x1071},
    {"0", "0", 0x0B30},
    {"1", "1", 0x0231},
    {"9", "9", 0x0A39},
    {"space", " ", 0x3920},
    {"backslash", "\\", 0x2B5C},
    {"colon", ":", 0x273A},
    {"tilde", "~", 0x297E},
    {"Ctrl-A", "\x01", 0x1E01},
    {"Ctrl-C", "\x03", 0x2E03},
    {"Ctrl-Z", "\x1A", 0x2C1A},
    {"e acute (UTF-8)", "\xC3\xA9", 0x008E},
    {"pi (UTF-8)", "\xCF\x80", 0x00BA},
};

TEST(TermKeys, EveryFormDecodesToItsKeyWord) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    const std::vector<uint16_t> got = decode(r.bytes);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], r.word) << std::hex << got[0];
  }
}

TEST(TermKeys, ALoneEscapeWaitsThenIsEscape) {
  KeyDecoder d{};
  uint16_t out[8];
  const uint8_t e = 0x1B;
  EXPECT_EQ(keys_feed(&d, &e, 1, out, 8), 0);
  EXPECT_TRUE(keys_waiting(&d));
  ASSERT_EQ(keys_timeout(&d, out, 8), 1);
  EXPECT_EQ(out[0], 0x011B);
  EXPECT_FALSE(keys_waiting(&d));
}

TEST(TermKeys, SequencesSplitAcrossReads) {
  KeyDecoder d{};
  uint16_t out[8];
  const uint8_t a[] = {0x1B, '['};
  const uint8_t b[] = {'2', '1'};
  const uint8_t c[] = {'~', 'k'};
  EXPECT_EQ(keys_feed(&d, a, 2, out, 8), 0);
  EXPECT_EQ(keys_feed(&d, b, 2, out, 8), 0);
  ASSERT_EQ(keys_feed(&d, c, 2, out, 8), 2);
  EXPECT_EQ(out[0], 0x4400);
  EXPECT_EQ(out[1], 0x256B);
}

TEST(TermKeys, RunsOfKeysAndOddSequences) {
  EXPECT_EQ(decode("\033\033[A"), (std::vector<uint16_t>{0x011B, 0x4800}));
  EXPECT_EQ(decode("ab\rX"), (std::vector<uint16_t>{0x1E61, 0x3062, 0x1C0D, 0x2D58}));
  EXPECT_EQ(decode("\033[99~z"), (std::vector<uint16_t>{0x2C7A}));  // unknown: dropped whole
  // A number past any key's is unknown too, never wrapped round onto one (2^32 + 17: F6).
  EXPECT_EQ(decode("\033[4294967313~z"), (std::vector<uint16_t>{0x2C7A}));
  EXPECT_EQ(decode("\033[", true), (std::vector<uint16_t>{0x011B, 0x1A5B}));
  EXPECT_EQ(decode("\033O", true), (std::vector<uint16_t>{0x011B, 0x184F}));
  EXPECT_EQ(decode("\033,"), (std::vector<uint16_t>{0x011B, 0x332C}));
  // Escape and a key typed at once arrive in one read: no Alt keys here, so the Escape key and
  // then that key (Escape then X leaves Copy Display for the Exit pull-down).
  EXPECT_EQ(decode("\033x"), (std::vector<uint16_t>{0x011B, 0x2D78}));
  EXPECT_EQ(decode("\033X\033y"), (std::vector<uint16_t>{0x011B, 0x2D58, 0x011B, 0x1579}));
  EXPECT_EQ(decode("\033\r"), (std::vector<uint16_t>{0x011B, 0x1C0D}));
  EXPECT_EQ(decode("\xE2\x82"), (std::vector<uint16_t>{}));            // cut short: waits
  EXPECT_EQ(decode("\xE2\x82", true), (std::vector<uint16_t>{}));      // then lost
  EXPECT_EQ(decode("\xE2\x82\x83"), (std::vector<uint16_t>{0x0083}));  // subscript 3
  std::string flood(100, 'a');
  EXPECT_EQ(decode(flood).size(), 64u);  // as many as fit the caller's array
}

// The keys a terminal's terminfo entry names, read as that entry gives them: a VT100 sends
// ESC O t for F5 and ESC O x for F10, which no xterm form is; the xterm forms still work, and
// the entry's sequences wait for their last byte like any other.
TEST(TermKeys, TheTerminalsOwnEntryNamesItsKeys) {
  struct Terminfo {
    const char* term;
    const char* bytes;
    uint16_t word;
  };
  const Terminfo cases[] = {
      {"vt100", "\033Ot", 0x3F00},   {"vt100", "\033Ox", 0x4400},  {"vt100", "\033Ol", 0x4200},
      {"vt100", "\033OP", 0x3B00},   {"vt100", "\033OA", 0x4800},  {"vt100", "\033[21~", 0x4400},
      {"vt100", "\033[A", 0x4800},   {"linux", "\033[[E", 0x3F00}, {"rxvt", "\033[7~", 0x4700},
      {"xterm", "\033[15~", 0x3F00}, {"vt100", "\033Oy", 0},
  };
  for (const Terminfo& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + (c.bytes + 1));
    int err = 0;
    ASSERT_EQ(setupterm(c.term, 1, &err), OK) << "no terminfo entry";
    struct EntryGivenBack {  // each setupterm loads an entry of its own
      ~EntryGivenBack() { del_curterm(cur_term); }
    } given_back;
    KeyDecoder d{};
    keys_from_terminfo(&d, [](const char* capability) -> const char* { return tigetstr(capability); });
    EXPECT_GT(d.named_count, 3);
    uint16_t out[8];
    const std::string bytes = c.bytes;
    // One byte a read: a prefix of the entry's key waits for the rest.
    int n = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      n += keys_feed(&d, reinterpret_cast<const uint8_t*>(&bytes[i]), 1, out + n, 8 - n);
      if (i + 1 < bytes.size()) {
        EXPECT_EQ(n, 0);
      }
    }
    if (c.word) {
      ASSERT_EQ(n, 1);
      EXPECT_EQ(out[0], c.word) << std::hex << out[0];
    } else {
      EXPECT_EQ(n, 0);  // a sequence no key of the entry or of xterm's: dropped whole
    }
    EXPECT_FALSE(keys_waiting(&d));
  }
  // Escape and a key on its heels stay two keys, and the names outlive a reset.
  KeyDecoder d{};
  d.named[0] = {.bytes = "\033Ot", .word = 0x3F00};
  d.named_count = 1;
  keys_reset(&d);
  uint16_t out[8];
  const std::string bytes = "\033x\033Ot";
  ASSERT_EQ(
      keys_feed(&d, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), out, 8),
      3);
  EXPECT_EQ(out[0], 0x011B);
  EXPECT_EQ(out[1], 0x2D78);
  EXPECT_EQ(out[2], 0x3F00);
}

// A terminal's report (the answer to a colour query) is no key, whichever way it ends and
// however it is split; it is kept once for the terminal binding.
TEST(TermKeys, AReportIsKeptNotTyped) {
  for (const std::string& bytes :
       {std::string("\033]12;rgb:ffff/ffff/ffff\007x"), std::string("\033]12;rgb:ffff/ffff/ffff\033\\x")}) {
    KeyDecoder d{};
    uint16_t out[8];
    int n = 0;
    for (char b : bytes) n += keys_feed(&d, reinterpret_cast<const uint8_t*>(&b), 1, out + n, 8 - n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0], 0x2D78);
    char report[32];
    ASSERT_TRUE(keys_take_report(&d, report, sizeof report));
    EXPECT_STREQ(report, "12;rgb:ffff/ffff/ffff");
    EXPECT_FALSE(keys_take_report(&d, report, sizeof report));
  }
  // ESC ] typed, then nothing: the Escape key and the bracket after the wait.
  EXPECT_EQ(decode("\033]", true), (std::vector<uint16_t>{0x011B, 0x1B5D}));
}

TEST(TermKeys, BracketedPasteIsMarkedAroundItsKeys) {
  EXPECT_EQ(decode("\033[200~Gr\r\033[201~x"),
            (std::vector<uint16_t>{keys_paste_begin, 0x2247, 0x1372, 0x1C0D, keys_paste_end, 0x2D78}));
}

TEST(TermGlyphs, OneUnicodeCharacterPerCode) {
  EXPECT_EQ(term_glyph(0xD8), U'╔');
  EXPECT_EQ(term_glyph(0xD9), U'╗');
  EXPECT_EQ(term_glyph(0xDA), U'═');
  EXPECT_EQ(term_glyph(0xDB), U'║');
  EXPECT_EQ(term_glyph(0xDC), U'╚');
  EXPECT_EQ(term_glyph(0xDD), U'╝');
  EXPECT_EQ(term_glyph(0xFF), U'█');
  for (int c = 0x20; c < 0x7F; ++c) EXPECT_EQ(term_glyph(static_cast<uint8_t>(c)), static_cast<char32_t>(c));
  for (int c : {0x00, 0xD6, 0xE7, 0xFE}) EXPECT_EQ(term_glyph(static_cast<uint8_t>(c)), U' ');
  // Outside the blanks and the bold A-F, no two codes share a look-alike.
  for (int a = 0x10; a < 256; ++a)
    for (int b = a + 1; b < 256; ++b) {
      if (term_glyph(static_cast<uint8_t>(a)) == U' ') continue;
      EXPECT_NE(term_glyph(static_cast<uint8_t>(a)), term_glyph(static_cast<uint8_t>(b))) << a << " " << b;
    }
  EXPECT_EQ(term_code_of(U'A'), 0x41);
  EXPECT_EQ(term_code_of(U'╔'), 0xD8);
  EXPECT_EQ(term_code_of(U'☃'), -1);
}

}  // namespace
