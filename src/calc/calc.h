// The calculator's side of the link, as the RZ-31 plays it.
//
// The calculator listens for the request 00h 6Dh. It then answers 80h 56h (accepted), the data
// header 80h 15h with the length 384 (80h 01h, low byte first), its LCD picture in wire order
// (8 strips of 48 bytes, the rightmost column byte first, each strip from row 0 to row 47) and
// the 16-bit sum of the picture bytes, low byte first. A break from the PC ends a reply.
// calc_next hands out the reply one byte at a time with the pause before it, so any line (a
// sim peer, the built-in binding, rz31sim on a real device) can pace it. A fault makes the
// calculator misbehave in one of the ways the PC must survive. Pictures are in the PC's
// LcdImage layout: 8 bytes a row, row 0 at the top, bit 7 the leftmost pixel, 1 dark.
#pragma once

#include <cstdint>
#include <string>

constexpr int calc_picture_bytes = 384;

enum class CalcFault : uint8_t {
  none,
  refuse,         // 80h 5Ah
  ack_first,      // 81h 56h
  ack_second,     // 80h 57h
  header_first,   // 81h 15h
  header_second,  // 80h 16h
  checksum,       // the sum off by one
  silence,        // no reply at all
  cut_short,      // the reply stops inside the picture
  slow,           // gaps of 1.7 s inside the reply (each still within the PC's 36 ticks)
  long_length,    // a header length of 400, and 400 bytes behind it
  garbage_first,  // noise bytes before the acknowledgement
  flood,          // sends without pause from the start, whatever the PC does
  line_errors,    // one picture byte with a framing error (a line that carries errors)
};

struct CalcFaultName {
  const char* name = nullptr;
  CalcFault fault = CalcFault::none;
  const char* what = nullptr;  // one line for rz31sim --help
};
// The names rz31sim and the tests use, in the enum's order.
extern const CalcFaultName calc_fault_names[14];
bool calc_fault_by_name(const char* name, CalcFault* out);

constexpr int calc_reply_max = 2 + 4 + 400 + 2 + 8;

struct Calc {
  uint8_t picture[calc_picture_bytes];
  CalcFault fault;
  uint8_t reply[calc_reply_max];
  int reply_len;
  int reply_pos;
  bool heard_00;  // the first request byte came
  uint8_t flood_next;
  int requests;  // requests answered
};

void calc_init(Calc* c, const uint8_t* picture, CalcFault fault);
void calc_heard(Calc* c, uint8_t byte);  // a byte from the PC
void calc_break(Calc* c);                // the PC put a break on the line
// The next byte to send: false when the calculator has nothing to say. gap_ns is the pause
// before it; error_bits the line errors it arrives with (08h framing), 0 on a clean line.
bool calc_next(Calc* c, uint8_t* byte, uint64_t* gap_ns, uint8_t* error_bits);

// Pictures
void calc_demo_picture(uint8_t out[calc_picture_bytes]);  // a graph with its axes
// A 64x48 PBM (P1 or P4) or a raw 384-byte picture. 0, or -1 with the reason in *why.
int calc_load_picture(const char* path, uint8_t out[calc_picture_bytes], std::string* why);
int calc_parse_picture(const uint8_t* data, int len, uint8_t out[calc_picture_bytes], std::string* why);
