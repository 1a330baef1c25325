// The telnet stream of an RFC 2217 line: commands taken out of the server's bytes, options
// agreed or refused, data and COM-PORT-OPTION commands for the server.
#include <cstring>

#include "platform/host/serial/net_line.h"
#include "platform/uart8250.h"

namespace {

enum : uint8_t { plain, after_iac, after_verb, in_sb, in_sb_after_iac };

constexpr uint8_t lcr_word_bits = 0x03, lcr_two_stops = 0x04, lcr_parity_on = 0x08,
                  lcr_parity_even = 0x08 << 1, lcr_parity_stick = 0x08 << 2;

// The options this client wants on its own side (WILL) and on the server's (DO), by index.
constexpr uint8_t our_options[] = {telnet_binary, telnet_sga, telnet_com_port};
constexpr uint8_t their_options[] = {telnet_binary, telnet_sga};
static_assert(sizeof our_options == sizeof(TelnetOptions::we));
static_assert(sizeof their_options == sizeof(TelnetOptions::they));

int index_of(const uint8_t* options, size_t n, uint8_t option) {
  for (size_t i = 0; i < n; ++i)
    if (options[i] == option) return static_cast<int>(i);
  return -1;
}

size_t put(uint8_t* out, uint8_t verb, uint8_t option) {
  out[0] = telnet_iac;
  out[1] = verb;
  out[2] = option;
  return 3;
}

// One side of an option this client wants: the other end enabled it (on) or disabled it.
// Returns the verb to answer with, or 0 for none.
uint8_t settle(TelnetState* s, bool on, uint8_t agree, uint8_t disagree) {
  const TelnetState was = *s;
  *s = on ? TelnetState::yes : TelnetState::no;
  if (on) return was == TelnetState::no ? agree : 0;  // asked for (or already on): no answer
  return was == TelnetState::yes ? disagree : 0;      // a refusal of our request needs none
}

}  // namespace

TelnetEvent telnet_feed(TelnetDecoder* d, uint8_t in) {
  TelnetEvent ev;
  switch (d->state) {
    case plain:
      if (in == telnet_iac) {
        d->state = after_iac;
      } else {
        ev.kind = TelnetKind::data;
        ev.byte = in;
      }
      break;
    case after_iac:
      d->state = plain;
      if (in == telnet_iac) {
        ev.kind = TelnetKind::data;
        ev.byte = in;
      } else if (in >= telnet_will && in <= telnet_dont) {
        d->verb = in;
        d->state = after_verb;
      } else if (in == telnet_sb) {
        d->sb_len = 0;
        d->sb_cut = false;
        d->state = in_sb;
      }  // NOP, GA, DM, a stray SE ...: nothing for this line
      break;
    case after_verb:
      d->state = plain;
      ev.kind = TelnetKind::option;
      ev.verb = d->verb;
      ev.byte = in;
      break;
    case in_sb:
    case in_sb_after_iac:
      if (d->state == in_sb && in == telnet_iac) {
        d->state = in_sb_after_iac;
        break;
      }
      if (d->state == in_sb_after_iac && in != telnet_iac) {
        // IAC SE ends it; any other command inside a subnegotiation breaks it off.
        d->state = plain;
        if (in == telnet_se && !d->sb_cut && d->sb_len > 0) {
          ev.kind = TelnetKind::sub;
          ev.sb = d->sb;
          ev.sb_len = d->sb_len;
        }
        break;
      }
      d->state = in_sb;
      if (d->sb_len < telnet_sb_bytes)
        d->sb[d->sb_len++] = in;
      else
        d->sb_cut = true;
      break;
  }
  return ev;
}

size_t telnet_opening(uint8_t* out) {
  size_t n = 0;
  n += put(out + n, telnet_will, telnet_binary);
  n += put(out + n, telnet_do, telnet_binary);
  n += put(out + n, telnet_will, telnet_sga);
  n += put(out + n, telnet_do, telnet_sga);
  n += put(out + n, telnet_will, telnet_com_port);
  return n;
}

void telnet_opening_asked(TelnetOptions* o) {
  for (TelnetState& s : o->we) s = TelnetState::asked;
  for (TelnetState& s : o->they) s = TelnetState::asked;
}

size_t telnet_answer(TelnetOptions* o, uint8_t verb, uint8_t option, uint8_t* out) {
  const bool ours = verb == telnet_do || verb == telnet_dont;
  const bool on = verb == telnet_do || verb == telnet_will;
  const int i = ours ? index_of(our_options, sizeof our_options, option)
                     : index_of(their_options, sizeof their_options, option);
  if (i < 0) {
    if (!on) return 0;  // already off, as every option this client does not know is
    ++o->refusals;
    return put(out, ours ? telnet_wont : telnet_dont, option);
  }
  const uint8_t answer = ours ? settle(&o->we[i], on, telnet_will, telnet_wont)
                              : settle(&o->they[i], on, telnet_do, telnet_dont);
  return answer ? put(out, answer, option) : 0;
}

size_t telnet_escape(const uint8_t* in, size_t n, uint8_t* out) {
  size_t len = 0;
  for (size_t i = 0; i < n; ++i) {
    out[len++] = in[i];
    if (in[i] == telnet_iac) out[len++] = telnet_iac;
  }
  return len;
}

size_t cpo_command(uint8_t code, const uint8_t* value, size_t n, uint8_t* out) {
  size_t len = 0;
  out[len++] = telnet_iac;
  out[len++] = telnet_sb;
  out[len++] = telnet_com_port;
  len += telnet_escape(&code, 1, out + len);
  len += telnet_escape(value, n, out + len);
  out[len++] = telnet_iac;
  out[len++] = telnet_se;
  return len;
}

CpoFormat cpo_format_of(uint16_t divisor, uint8_t lcr) {
  CpoFormat f;
  f.baud = divisor ? uart_clock_hz / divisor : 0;
  f.datasize = static_cast<uint8_t>(5 + (lcr & lcr_word_bits));
  if (lcr & lcr_two_stops) f.stopsize = f.datasize == 5 ? 3 : 2;
  if (lcr & lcr_parity_on) {
    const bool even = lcr & lcr_parity_even;
    if (lcr & lcr_parity_stick)
      f.parity = even ? 5 : 4;  // the parity bit held at 0 (space) or 1 (mark)
    else
      f.parity = even ? 3 : 2;
  }
  return f;
}
