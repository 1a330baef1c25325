// The calculator's side of the exchange: request, reply, faults.
#include <cstring>

#include "calc/calc.h"

// Plays the calculator's end of the link one byte at a time. calc_heard watches the incoming bytes
// for a request and has build_reply write the whole reply, with the chosen fault worked in, into
// Calc. calc_next then hands that reply out byte by byte, each with a delay and line error bits.
// calc_init has to run first, since the match state, the reply and its position all live in Calc.
const CalcFaultName calc_fault_names[14] = {
    {.name = "none", .fault = CalcFault::none, .what = "answers every request as the calculator does"},
    {.name = "refuse", .fault = CalcFault::refuse, .what = "refuses the request (80h 5Ah)"},
    {.name = "ack-first",
     .fault = CalcFault::ack_first,
     .what = "a wrong first acknowledgement byte (81h 56h)"},
    {.name = "ack-second",
     .fault = CalcFault::ack_second,
     .what = "a wrong second acknowledgement byte (80h 57h)"},
    {.name = "header-first", .fault = CalcFault::header_first, .what = "a wrong first header byte (81h 15h)"},
    {.name = "header-second",
     .fault = CalcFault::header_second,
     .what = "a wrong second header byte (80h 16h)"},
    {.name = "checksum", .fault = CalcFault::checksum, .what = "the picture's sum off by one"},
    {.name = "silence", .fault = CalcFault::silence, .what = "no reply at all"},
    {.name = "cut-short", .fault = CalcFault::cut_short, .what = "the reply stops inside the picture"},
    {.name = "slow",
     .fault = CalcFault::slow,
     .what = "gaps of 1.7 s inside the reply, each within the PC's wait"},
    {.name = "long-length",
     .fault = CalcFault::long_length,
     .what = "a header length of 400 and 400 bytes behind it"},
    {.name = "garbage-first",
     .fault = CalcFault::garbage_first,
     .what = "noise bytes before the acknowledgement"},
    {.name = "flood",
     .fault = CalcFault::flood,
     .what = "sends without pause from the start, whatever the PC does"},
    {.name = "line-errors", .fault = CalcFault::line_errors, .what = "a picture byte with a framing error"},
};

namespace {

constexpr uint8_t req_first = 0x00, req_screen = 0x6D;
constexpr uint8_t pkt_start = 0x80, ack_ok = 0x56, ack_refused = 0x5A, pkt_data = 0x15;
constexpr int long_length_bytes = 400;
constexpr int cut_short_picture_bytes = 200;
constexpr uint64_t slow_gap_ns = 1700000000ull;
constexpr int line_error_at = 6 + 100;  // a picture byte
constexpr uint8_t framing_error = 0x08;
constexpr uint8_t garbage[] = {0x13, 0x37, 0x55};

struct ReplyWriter {
  Calc* c;
  int n;
  // No bound is checked: the longest reply, under long_length, is 6 + 400 + 2 = 408 bytes, and
  // c->reply must hold it.
  void put(uint8_t b) { c->reply[n++] = b; }
};

void build_reply(Calc* c) {
  ReplyWriter w{c, 0};
  const CalcFault f = c->fault;
  if (f == CalcFault::garbage_first)
    for (uint8_t b : garbage) w.put(b);
  w.put(f == CalcFault::ack_first ? pkt_start + 1 : pkt_start);
  if (f == CalcFault::refuse) {
    w.put(ack_refused);
    c->reply_len = w.n;
    c->reply_pos = 0;
    return;
  }
  w.put(f == CalcFault::ack_second ? ack_ok + 1 : ack_ok);
  w.put(f == CalcFault::header_first ? pkt_start + 1 : pkt_start);
  w.put(f == CalcFault::header_second ? pkt_data + 1 : pkt_data);
  const int length = f == CalcFault::long_length ? long_length_bytes : calc_picture_bytes;
  w.put(static_cast<uint8_t>(length));
  w.put(static_cast<uint8_t>(length >> 8));
  // The sum wraps at 16 bits, as the capture side's does: 384 bytes of FFh add up to 97920 and go
  // out as 32384.
  uint16_t sum = 0;
  // Strip k carries column byte 7 - k of every row, row 0 first.
  for (int k = 0; k < 8; ++k)
    for (int r = 0; r < 48; ++r) {
      const uint8_t b = c->picture[8 * r + (7 - k)];
      sum = static_cast<uint16_t>(sum + b);
      w.put(b);
    }
  for (int i = calc_picture_bytes; i < length; ++i) w.put(0x00);
  if (f == CalcFault::checksum) sum = static_cast<uint16_t>(sum + 1);
  w.put(static_cast<uint8_t>(sum));
  w.put(static_cast<uint8_t>(sum >> 8));
  // A full reply is 2 + 4 + 384 + 2 = 392 bytes; dropping the sum and 184 picture bytes leaves
  // 206, the 6 leading bytes and 200 of the picture.
  c->reply_len = f == CalcFault::cut_short ? w.n - 2 - (calc_picture_bytes - cut_short_picture_bytes) : w.n;
  c->reply_pos = 0;
}

// The pauses fall before the acknowledgement, the header, the picture's second half (byte 198) and
// the last checksum byte. A Calc has one fault at a time, so no noise bytes shift these positions.
bool slow_gap_before(const Calc* c, int pos) {
  return pos == 0 || pos == 2 || pos == 6 + 192 || pos == c->reply_len - 1;
}

}  // namespace

bool calc_fault_by_name(const char* name, CalcFault* out) {
  for (const CalcFaultName& f : calc_fault_names)
    if (std::strcmp(f.name, name) == 0) {
      *out = f.fault;
      return true;
    }
  return false;
}

void calc_init(Calc* c, const uint8_t* picture, CalcFault fault) {
  *c = {};
  if (picture)
    std::memcpy(c->picture, picture, calc_picture_bytes);
  else
    calc_demo_picture(c->picture);
  c->fault = fault;
}

void calc_heard(Calc* c, uint8_t byte) {
  if (c->heard_00 && byte == req_screen) {
    c->heard_00 = false;
    ++c->requests;
    // A new request overwrites a reply still being sent and starts again from its first byte.
    if (c->fault != CalcFault::silence && c->fault != CalcFault::flood) build_reply(c);
    return;
  }
  // A repeated 00h keeps the match alive, so 00 00 6D still counts as a request; a different byte
  // drops it.
  c->heard_00 = byte == req_first;
}

void calc_break(Calc* c) {
  c->heard_00 = false;
  c->reply_pos = c->reply_len;  // the reply in progress is abandoned
}

bool calc_next(Calc* c, uint8_t* byte, uint64_t* gap_ns, uint8_t* error_bits) {
  *gap_ns = 0;
  *error_bits = 0;
  // Flood bypasses the reply buffer, so neither a request nor a break stops it.
  if (c->fault == CalcFault::flood) {
    *byte = c->flood_next++;
    return true;
  }
  if (c->reply_pos >= c->reply_len) return false;
  const int pos = c->reply_pos++;
  *byte = c->reply[pos];
  if (c->fault == CalcFault::slow && slow_gap_before(c, pos)) *gap_ns = slow_gap_ns;
  if (c->fault == CalcFault::line_errors && pos == line_error_at) *error_bits = framing_error;
  return true;
}
