// Network line addresses, and the telnet stream of an RFC 2217 line as byte tables: what the
// decoder makes of the server's bytes, how options are agreed or refused, what goes out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/host/serial/net_line.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Ports run from 1 to 65535 and come back without leading zeros, so "007" gives "7". Brackets
// around an IPv6 address are taken off, and a scope such as %eth0 stays in the host.
TEST(NetAddress, ParsesNamesAddressesAndRefusesWhatIsMalformed) {
  const struct {
    const char* text;
    // 1 is a parsed address, 0 is text that is no network address at all, such as a device path or
    // another scheme, and -1 is a tcp or rfc2217 address that is malformed.
    int result;
    const char* host;  // or the start of why
    const char* port;
    bool rfc2217;
  } rows[] = {
      {"rfc2217://pi.local:3000", 1, "pi.local", "3000", true},
      {"tcp://192.168.7.2:4001", 1, "192.168.7.2", "4001", false},
      {"tcp://[::1]:2217", 1, "::1", "2217", false},
      {"rfc2217://[fe80::1%eth0]:65535", 1, "fe80::1%eth0", "65535", true},
      {"tcp://h:007", 1, "h", "7", false},
      {"/dev/ttyUSB0", 0, "", "", false},
      {"calc", 0, "", "", false},
      {"telnet://h:23", 0, "", "", false},
      {"tcp://h", -1, "no :PORT", "", false},
      {"tcp://:4000", -1, "no host", "", false},
      {"tcp://h:0", -1, "PORT is a number", "", false},
      {"tcp://h:65536", -1, "PORT is a number", "", false},
      {"tcp://h:12x", -1, "PORT is a number", "", false},
      {"tcp://h:", -1, "PORT is a number", "", false},
      {"tcp://::1:4000", -1, "an IPv6 address goes in brackets", "", false},
      {"tcp://[::1:4000", -1, "an IPv6 address without", "", false},
      {"tcp://[::1]4000", -1, "no :PORT", "", false},
      {"tcp://user@h:4000", -1, "the host holds", "", false},
      {"tcp://h/x:4000", -1, "the host holds", "", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    NetAddress a;
    std::string why;
    ASSERT_EQ(net_address_parse(r.text, &a, &why), r.result) << why;
    if (r.result == 1) {
      EXPECT_STREQ(a.host, r.host);
      EXPECT_STREQ(a.port, r.port);
      EXPECT_EQ(a.rfc2217, r.rfc2217);
    } else if (r.result < 0) {
      // rfind with position 0 can match only at the start, so this tests for a prefix: the row
      // gives the beginning of the reason, not its full wording.
      EXPECT_EQ(why.rfind(r.host, 0), 0u) << why;
    }
  }
}

// The decoder's events for a stream, written as text: d41 a data byte, o251.44 an option
// (verb.option), s44.107.32 a subnegotiation.
std::string decode(const Bytes& in) {
  // One decoder is kept for the whole stream, because a command or subnegotiation spans several
  // telnet_feed calls and its progress lives in d.
  TelnetDecoder d;
  std::string out;
  for (uint8_t b : in) {
    const TelnetEvent ev = telnet_feed(&d, b);
    // Zeroed for each byte, so a byte that completes no event adds nothing to the text.
    char word[160] = {};
    if (ev.kind == TelnetKind::data) std::snprintf(word, sizeof word, "d%d ", ev.byte);
    if (ev.kind == TelnetKind::option) std::snprintf(word, sizeof word, "o%d.%d ", ev.verb, ev.byte);
    if (ev.kind == TelnetKind::sub) {
      std::string s = "s";
      // Dots go between the bytes and a space after the last: 44, 107, 48 becomes "s44.107.48 ".
      for (int i = 0; i < ev.sb_len; ++i) s += std::to_string(ev.sb[i]) + (i + 1 < ev.sb_len ? "." : " ");
      std::snprintf(word, sizeof word, "%s", s.c_str());
    }
    out += word;
  }
  return out;
}

// FFh (IAC) starts a command; a doubled one is a single data byte 255. 255 250 opens a
// subnegotiation and 255 240 closes it. In the row where 255 253 breaks one off, the 0x41 after it
// comes out as data, d65, and not as the option of that 253.
TEST(TelnetDecoder, TakesCommandsOutOfTheDataAndUndoesIacDoubling) {
  const struct {
    const char* what;
    Bytes in;
    const char* events;
  } rows[] = {
      {"plain data", {0x80, 0x56, 0x00}, "d128 d86 d0 "},
      {"FFh doubled", {0xFF, 0xFF, 0xFF, 0xFF, 0x41}, "d255 d255 d65 "},
      {"ser2net's opening",
       {255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 253, 44},
       "o251.3 o253.3 o251.1 o253.44 "},
      {"a modem state between data", {0x41, 255, 250, 44, 107, 0x30, 255, 240, 0x42}, "d65 s44.107.48 d66 "},
      {"an FFh inside a subnegotiation", {255, 250, 44, 101, 0, 0, 255, 255, 255, 240}, "s44.101.0.0.255 "},
      {"NOP, GA and a stray SE are nothing", {255, 241, 0x41, 255, 249, 255, 240, 0x42}, "d65 d66 "},
      {"a command inside a subnegotiation breaks it off", {255, 250, 44, 107, 255, 253, 0x41}, "d65 "},
      {"an empty subnegotiation", {255, 250, 255, 240, 0x41}, "d65 "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(decode(r.in), r.events);
  }
}

// The payload is 2 + 1000 bytes. It must not come out shortened as an event, nor spill into the
// data, and the decoder must still recognise the closing 255 240 so that the 0x41 after it is data
// again.
TEST(TelnetDecoder, AnOverlongSubnegotiationIsDroppedAndTheStreamGoesOn) {
  Bytes in = {255, 250, 44, 107};
  for (int i = 0; i < 1000; ++i) in.push_back(0x30);
  for (uint8_t b : {255, 240, 0x41}) in.push_back(b);
  EXPECT_EQ(decode(in), "d65 ");
}

// The answers of the client after its opening, to a list of (verb, option), as bytes.
Bytes answers(TelnetOptions* o, const std::vector<std::pair<uint8_t, uint8_t>>& asked) {
  // The requests run in order against the same o, so an answer depends on what the earlier ones
  // left agreed or refused.
  Bytes out;
  for (const auto& [verb, option] : asked) {
    // One answer is at most IAC, verb, option; a length of 0 means that nothing is sent.
    uint8_t a[3];
    const size_t n = telnet_answer(o, verb, option, a);
    out.insert(out.end(), a, a + n);
  }
  return out;
}

// Verbs are 251 WILL, 252 WONT, 253 DO and 254 DONT. An offer (WILL) is refused with DONT and a
// request (DO) with WONT. Silence when nothing changes is what keeps two peers from answering each
// other for ever: a repeated DO 0 after agreement yields no bytes.
TEST(TelnetOptions, AgreesToWhatItAskedForRefusesTheRestAndNeverLoops) {
  uint8_t opening[32];
  const size_t n = telnet_opening(opening);
  EXPECT_EQ(Bytes(opening, opening + n),
            (Bytes{255, 251, 0, 255, 253, 0, 255, 251, 3, 255, 253, 3, 255, 251, 44}));
  const struct {
    const char* what;
    std::vector<std::pair<uint8_t, uint8_t>> asked;
    Bytes answer;
  } rows[] = {
      // ser2net: WILL SGA, DO SGA, WILL ECHO, DONT ECHO, DO BINARY, WILL BINARY, DO COM-PORT.
      {"ser2net's opening: only ECHO refused",
       {{251, 3}, {253, 3}, {251, 1}, {254, 1}, {253, 0}, {251, 0}, {253, 44}},
       {255, 254, 1}},
      {"asked again once agreed: no answer", {{253, 0}, {251, 0}, {253, 0}}, {}},
      {"an unknown option each time it is offered",
       {{251, 24}, {253, 31}, {251, 24}},
       {255, 254, 24, 255, 252, 31, 255, 254, 24}},
      {"switched off after agreement, then on again",
       {{253, 3}, {254, 3}, {253, 3}},
       {255, 252, 3, 255, 251, 3}},
      {"the server's side switched off and on", {{251, 0}, {252, 0}, {251, 0}}, {255, 254, 0, 255, 253, 0}},
      {"a refusal of what was asked needs no answer", {{254, 44}}, {}},
      {"WONT and DONT of an unknown option: nothing", {{252, 5}, {254, 5}}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    TelnetOptions o;
    // Puts the options in the state that follows the opening, so that a DO 0 or WILL 0 from the
    // server counts as consent to what was asked and needs no reply. In the row with DO 3, DONT 3,
    // DO 3 the first is therefore silent, the second gets WONT 3 and the third WILL 3.
    telnet_opening_asked(&o);
    EXPECT_EQ(answers(&o, r.asked), r.answer);
  }
  TelnetOptions o;
  telnet_opening_asked(&o);
  answers(&o, {{251, 1}, {251, 24}, {253, 44}});
  // WILL 1 and WILL 24 are the two refused; DO 44 accepts what the opening offered.
  EXPECT_EQ(o.refusals, 2);
  // Index 2 is option 44, third in the opening after 0 and 3.
  EXPECT_EQ(o.we[2], TelnetState::yes);
}

TEST(TelnetOut, DataAndComPortCommandsDoubleIac) {
  const Bytes data = {0x41, 0xFF, 0xFF, 0x00};
  // Doubling can make the output twice the input, so 4 bytes need room for up to 8.
  uint8_t out[16];
  EXPECT_EQ(Bytes(out, out + telnet_escape(data.data(), data.size(), out)),
            (Bytes{0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}));
  // The speed goes most significant byte first: 0x25 * 256 + 0x80 = 9600.
  const uint8_t baud_9600[4] = {0, 0, 0x25, 0x80};
  uint8_t cmd[32];
  // The arguments are evaluated before the constructor copies the range, so cmd is already filled
  // when it is read.
  EXPECT_EQ(Bytes(cmd, cmd + cpo_command(cpo_set_baudrate, baud_9600, 4, cmd)),
            (Bytes{255, 250, 44, 1, 0, 0, 0x25, 0x80, 255, 240}));
  const uint8_t baud_ff[4] = {0, 0, 0, 0xFF};  // a value byte FFh goes doubled
  EXPECT_EQ(Bytes(cmd, cmd + cpo_command(cpo_set_baudrate, baud_ff, 4, cmd)),
            (Bytes{255, 250, 44, 1, 0, 0, 0, 255, 255, 255, 240}));
}

// The speed is 115200 / divisor, so 96 gives 1200. In the line control byte, bits 0-1 are the data
// bits less 5, bit 2 asks for longer stops, bit 3 turns parity on, and bits 4 and 5 choose its
// kind. 0x1A has 2 in the low bits, so 7 data bits, with bits 3 and 4 set for even parity.
TEST(CpoFormat, FollowsTheDivisorAndLineControl) {
  const struct {
    uint16_t divisor;
    uint8_t lcr;
    uint32_t baud;
    // Parity is 1 none, 2 odd, 3 even, 4 mark, 5 space. Stop size is 1 for one, 2 for two and 3
    // for one and a half, so it does not rise with the length.
    uint8_t datasize, parity, stopsize;
  } rows[] = {
      {12, 0x03, 9600, 8, 1, 1},   // 8N1
      {96, 0x1A, 1200, 7, 3, 1},   // 7E1
      {1, 0x0F, 115200, 8, 2, 2},  // 8O2
      {384, 0x04, 300, 5, 1, 3},   // 5 bits, one and a half stops
      {12, 0x2B, 9600, 8, 4, 1},   // mark
      {12, 0x3B, 9600, 8, 5, 1},   // space
      {12, 0x43, 9600, 8, 1, 1},   // the break bit is no format
      {0, 0x03, 0, 8, 1, 1},       // no divisor yet: no speed to send
  };
  for (const auto& r : rows) {
    // Converted to int because a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << r.divisor << " " << int(r.lcr));
    const CpoFormat f = cpo_format_of(r.divisor, r.lcr);
    EXPECT_EQ(f.baud, r.baud);
    EXPECT_EQ(f.datasize, r.datasize);
    EXPECT_EQ(f.parity, r.parity);
    EXPECT_EQ(f.stopsize, r.stopsize);
  }
}

}  // namespace
