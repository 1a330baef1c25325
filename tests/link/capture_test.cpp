// The screen capture against the sim's calculator and a scripted byte peer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calc/calc.h"
#include "fixtures.h"
#include "host_files.h"
#include "link/capture.h"
#include "sim_link_fixture.h"

namespace {

// The lopsided fixture (fixtures/lopsided_*.pbm, lopsided.raw): every row and every column
// differs, so a flip, a transposition or a strip out of order cannot pass.
constexpr uint8_t lopsided[384] = {
    0xAE, 0x56, 0xAE, 0x8A, 0x4D, 0x6A, 0xDE, 0x16,  // row 0
    0x89, 0x1A, 0x6C, 0x89, 0x24, 0x61, 0xF8, 0x10,  // row 1
    0xA2, 0xA0, 0x68, 0x79, 0x2B, 0xBB, 0x23, 0x2E,  // row 2
    0x42, 0x71, 0xD3, 0x40, 0x6D, 0xCC, 0xEF, 0x56,  // row 3
    0x51, 0x67, 0xD5, 0x10, 0x71, 0x10, 0x9C, 0x7A,  // row 4
    0x2B, 0x90, 0x40, 0xA4, 0x63, 0xD6, 0x07, 0x0A,  // row 5
    0xD5, 0x90, 0xBE, 0x82, 0x77, 0xBD, 0x15, 0x4A,  // row 6
    0xC2, 0xDF, 0xFB, 0x05, 0x3E, 0x37, 0x13, 0x85,  // row 7
    0xA5, 0xD3, 0x13, 0xAC, 0xA9, 0x94, 0x0E, 0x8C,  // row 8
    0xB2, 0xDF, 0xAB, 0xF3, 0xC0, 0x37, 0x4B, 0x99,  // row 9
    0x89, 0xA1, 0x71, 0x12, 0xDF, 0xC1, 0x57, 0xAE,  // row 10
    0x68, 0x90, 0xDE, 0x6C, 0x31, 0xB2, 0x1E, 0x9A,  // row 11
    0xEA, 0xE3, 0xC7, 0x7E, 0x05, 0xCE, 0x2B, 0xE8,  // row 12
    0x3E, 0x10, 0x9A, 0x92, 0x97, 0xAC, 0xF6, 0x82,  // row 13
    0xEE, 0xB1, 0x25, 0xAC, 0xAB, 0x8B, 0x6F, 0xD3,  // row 14
    0xA1, 0x5E, 0x75, 0x6B, 0xF2, 0xC9, 0xE5, 0x11,  // row 15
    0x9D, 0xB2, 0x9C, 0xD5, 0x76, 0xEB, 0x69, 0x0C,  // row 16
    0x9C, 0xF6, 0xB2, 0x96, 0x14, 0x89, 0x0F, 0xC8,  // row 17
    0x92, 0x00, 0x97, 0x66, 0x53, 0x1F, 0xED, 0x75,  // row 18
    0x03, 0x99, 0x1D, 0x1F, 0xE4, 0x68, 0x28, 0x0B,  // row 19
    0xC9, 0x82, 0x0A, 0x49, 0xDA, 0xB5, 0x5B, 0xB9,  // row 20
    0x15, 0x39, 0x3D, 0xFB, 0x52, 0x72, 0xCA, 0x51,  // row 21
    0xC5, 0x30, 0x48, 0xDE, 0xFF, 0x51, 0xAA, 0x11,  // row 22
    0x1A, 0xD7, 0x1C, 0x5E, 0x65, 0x95, 0xDD, 0x92,  // row 23
    0xB6, 0x33, 0xDE, 0xBB, 0xA2, 0xB7, 0x59, 0xF5,  // row 24
    0x3F, 0x77, 0x1C, 0xB8, 0x43, 0xD3, 0x75, 0x42,  // row 25
    0xB2, 0x05, 0x1C, 0x49, 0x87, 0x61, 0x98, 0xD4,  // row 26
    0x9A, 0x38, 0xB0, 0x73, 0x12, 0x16, 0x60, 0xC1,  // row 27
    0xC2, 0x03, 0x81, 0x25, 0x1E, 0x6B, 0x07, 0x13,  // row 28
    0xBE, 0xB8, 0x34, 0x8D, 0x8C, 0x0C, 0x98, 0xCD,  // row 29
    0x6E, 0x95, 0xCA, 0xB3, 0x3B, 0x2F, 0x9A, 0xA8,  // row 30
    0x30, 0xE6, 0x9B, 0x34, 0x91, 0xAF, 0xA8, 0x4B,  // row 31
    0x9D, 0x12, 0x73, 0x9F, 0x76, 0x0D, 0xA5, 0x72,  // row 32
    0x34, 0x56, 0xD5, 0xC4, 0x9F, 0xAD, 0xC0, 0xD7,  // row 33
    0x19, 0xA4, 0x11, 0x3F, 0x53, 0x3F, 0x8A, 0x48,  // row 34
    0xB9, 0x2D, 0xAA, 0x54, 0xD6, 0xC8, 0xD5, 0x50,  // row 35
    0xE9, 0xA0, 0xA7, 0x56, 0x8A, 0x15, 0xA4, 0x86,  // row 36
    0x84, 0x1D, 0xFA, 0xA2, 0x18, 0xD6, 0x7D, 0x0C,  // row 37
    0x75, 0x94, 0x05, 0x85, 0xEE, 0xE1, 0xEC, 0xAE,  // row 38
    0x1B, 0x63, 0x02, 0x21, 0xC5, 0x61, 0x7A, 0x4B,  // row 39
    0x8E, 0x95, 0xB8, 0xC0, 0x12, 0x53, 0xB6, 0xAA,  // row 40
    0x0D, 0xD3, 0xD2, 0xA7, 0x5B, 0x53, 0xB0, 0x1D,  // row 41
    0x22, 0x2C, 0xD3, 0x56, 0xB4, 0x87, 0x66, 0x9B,  // row 42
    0x92, 0x8C, 0x6D, 0x2A, 0x02, 0xB6, 0xA7, 0xCA,  // row 43
    0xD1, 0xA5, 0x6E, 0x7A, 0x7E, 0x4F, 0xD0, 0x4E,  // row 44
    0xA7, 0x1C, 0x73, 0xD6, 0x6C, 0xEA, 0x4D, 0x97,  // row 45
    0x56, 0x4D, 0x0C, 0xE8, 0x18, 0x9F, 0x74, 0x7F,  // row 46
    0x00, 0x43, 0x4C, 0x4F, 0x09, 0x1F, 0x5E, 0xD5,  // row 47
};

TEST(Picture, LoadsTheLopsidedFixtureInEveryFormat) {
  for (const std::string& f : {lopsided_p1, lopsided_p4, lopsided_raw}) {
    SCOPED_TRACE(f);
    uint8_t pic[384] = {};
    std::string why;
    ASSERT_EQ(calc_load_picture(f.c_str(), pic, &why), 0) << why;
    EXPECT_EQ(std::memcmp(pic, lopsided, 384), 0);
  }
}

TEST(Picture, RefusesWhatIsNotA64By48Picture) {
  const char* texts[] = {"P1\n63 48\n", "P4\n64 48\n\x01\x02", "P1\n64 48\n0 1 2", "P2\n64 48\n", "hello"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    uint8_t pic[384];
    std::string why;
    EXPECT_EQ(
        calc_parse_picture(reinterpret_cast<const uint8_t*>(t), static_cast<int>(std::strlen(t)), pic, &why),
        -1);
    EXPECT_NE(why, "");
  }
}

// A picture is a regular file: a FIFO nobody writes, a socket, a device or a directory is
// refused at once with the reason, never waited on or read as a picture of zeros. (The alarm
// ends the run should the loader wait after all.)
TEST(Picture, RefusesWhatIsNotARegularFile) {
  const HostTempDir temp("dorvas-picture");
  const std::string& dir = temp.path;
  const std::string fifo = dir + "/pipe.pbm", sock_path = dir + "/sock.pbm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  ASSERT_TRUE(host_make_socket(sock_path));
  alarm(10);
  for (const std::string& path : {fifo, sock_path, std::string("/dev/zero"), dir}) {
    SCOPED_TRACE(path);
    uint8_t pic[384];
    std::string why;
    EXPECT_EQ(calc_load_picture(path.c_str(), pic, &why), -1);
    EXPECT_EQ(why, "not a regular file");
  }
  alarm(0);
}

void open_with_calc(const uint8_t* picture, CalcFault fault) {
  link_boot();
  peer_line_calc(1, picture, fault);
  ASSERT_EQ(com_open(1), 0);
  ASSERT_EQ(rx_reset(), 0);
}

TEST(Capture, AGoodReplyGivesTheLopsidedPicture) {
  open_with_calc(lopsided, CalcFault::none);
  std::memset(lcd_image.bytes, 0xA5, sizeof lcd_image.bytes);
  esc_watch_on();
  EXPECT_EQ(capture_screen(), 0);
  esc_watch_off();
  EXPECT_EQ(std::memcmp(lcd_image.bytes, lopsided, 384), 0);
  uint8_t sent[8];
  ASSERT_EQ(peer_line_sent(1, sent, 8), 2);
  EXPECT_EQ(sent[0], 0x00);
  EXPECT_EQ(sent[1], 0x6D);
}

TEST(Capture, TheDemoPictureIsAGraphWithAxes) {
  open_with_calc(nullptr, CalcFault::none);
  ASSERT_EQ(capture_screen(), 0);
  for (int c = 0; c < 8; ++c) EXPECT_EQ(lcd_image.bytes[8 * 24 + c], 0xFF) << c;     // x axis
  for (int r = 0; r < 48; ++r) EXPECT_TRUE(lcd_image.bytes[8 * r + 1] & 0x80) << r;  // y axis
}

// What the calculator model does when it goes wrong, each against the code the PC gives.
TEST(Capture, CalculatorFaultsGiveTheirCodes) {
  const struct {
    CalcFault fault;
    StatusCode expected;
    bool breaks;  // the PC put a break on the line
  } cases[] = {
      {CalcFault::refuse, -6, false},        {CalcFault::ack_first, -5, false},
      {CalcFault::ack_second, -3, false},    {CalcFault::header_first, -5, false},
      {CalcFault::header_second, -3, false}, {CalcFault::checksum, -6, false},
      {CalcFault::silence, 14, true},        {CalcFault::cut_short, 14, true},
      {CalcFault::slow, 0, false},           {CalcFault::long_length, -3, false},
      {CalcFault::garbage_first, -5, false}, {CalcFault::line_errors, 14, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(calc_fault_names[static_cast<int>(c.fault)].name);
    open_with_calc(lopsided, c.fault);
    esc_watch_on();
    EXPECT_EQ(capture_screen(), c.expected);
    esc_watch_off();
    PeerBreak brk[2];
    EXPECT_EQ(peer_line_breaks(1, brk, 2), c.breaks ? 1 : 0);
    if (c.expected == 0) {
      EXPECT_EQ(std::memcmp(lcd_image.bytes, lopsided, 384), 0);
    }
  }
}

TEST(Capture, ALineThatNeverFallsQuietBeforeACaptureEndsBounded) {
  open_with_calc(nullptr, CalcFault::flood);  // com_open and rx_reset end at their bounds
  const uint64_t start = pc_now_ns();
  EXPECT_EQ(rx_reset(), 0);
  esc_watch_on();
  EXPECT_NE(capture_screen(), 0);
  esc_watch_off();
  EXPECT_LT(periods_since(start), 36 + 36 + 4);
}

TEST(Capture, EscWhileWaitingForTheReplyIsAUserAbort) {
  open_with_calc(nullptr, CalcFault::silence);
  esc_watch_on();
  sim_key_at(pc_now_ns() + 300 * sim_ms, 0x011B);
  EXPECT_EQ(capture_screen(), -2);
  esc_watch_off();
}

// Wire-level replies, built by hand, through a scripted byte peer.
struct Wire {
  std::vector<uint8_t> bytes;
  Wire& add(std::initializer_list<uint8_t> b) {
    bytes.insert(bytes.end(), b);
    return *this;
  }
  Wire& ack() { return add({0x80, 0x56}); }
  Wire& header(uint16_t length) {
    return add({0x80, 0x15, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
  }
  // Data bytes and their 16-bit sum (plus a deliberate error).
  Wire& data(const std::vector<uint8_t>& d, int sum_error = 0) {
    bytes.insert(bytes.end(), d.begin(), d.end());
    unsigned sum = 0;
    for (uint8_t b : d) sum += b;
    sum = (sum + static_cast<unsigned>(sum_error)) & 0xFFFF;
    return add({static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)});
  }
};

std::vector<uint8_t> first_strip_ff() {
  std::vector<uint8_t> d(384, 0x00);
  for (int i = 0; i < 48; ++i) d[i] = 0xFF;
  return d;
}

std::vector<uint8_t> byte_336_is_80() {
  std::vector<uint8_t> d(384, 0x00);
  d[336] = 0x80;
  return d;
}

using Check = void (*)();

void rightmost_columns_dark() {
  for (int r = 0; r < 48; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(lcd_image.bytes[8 * r + c], c == 7 ? 0xFF : 0x00);
}

void only_top_left_dark() {
  EXPECT_EQ(lcd_image.bytes[0], 0x80);
  for (int i = 1; i < 384; ++i) EXPECT_EQ(lcd_image.bytes[i], 0x00) << i;
}

// The buffer before a short capture: wire-order contents with the first strip all FFh.
void prefill_first_strip() {
  std::memset(lcd_image.bytes, 0, sizeof lcd_image.bytes);
  std::memset(lcd_image.bytes, 0xFF, 48);
}

// Length 2 (01h 02h, sum 0003h) over that: wire bytes 0-3 become 01 02 03 00, the rest stay.
void length_two_over_first_strip() {
  for (int r = 0; r < 48; ++r) {
    const uint8_t col7 = r == 0 ? 0x01 : r == 1 ? 0x02 : r == 2 ? 0x03 : r == 3 ? 0x00 : 0xFF;
    EXPECT_EQ(lcd_image.bytes[8 * r + 7], col7) << r;
    for (int c = 0; c < 7; ++c) EXPECT_EQ(lcd_image.bytes[8 * r + c], 0x00);
  }
}

// What follows a refused or empty header stays unread in the ring.
void next_byte_is_a5() {
  uint8_t b = 0;
  EXPECT_EQ(com_get_byte(&b), 0);
  EXPECT_EQ(b, 0xA5);
}

void a5_follows_and_first_strip_kept() {
  rightmost_columns_dark();
  next_byte_is_a5();
}

TEST(Capture, HandBuiltRepliesGiveTheirCodesAndPictures) {
  const std::vector<uint8_t> two = {0x01, 0x02};
  const std::vector<uint8_t> three = {0x10, 0x20, 0x30};
  const struct {
    const char* name;
    Wire wire;
    StatusCode expected;
    void (*before)();
    Check check;
  } cases[] = {
      {"first wire strip all FFh", Wire().ack().header(384).data(first_strip_ff()), 0, nullptr,
       rightmost_columns_dark},
      {"wire byte 336 is 80h", Wire().ack().header(384).data(byte_336_is_80()), 0, nullptr,
       only_top_left_dark},
      {"refusal", Wire().add({0x80, 0x5A}), -6, nullptr, nullptr},
      {"acknowledgement 81h 56h", Wire().add({0x81, 0x56}), -5, nullptr, nullptr},
      {"acknowledgement 80h 57h", Wire().add({0x80, 0x57}), -3, nullptr, nullptr},
      {"header 80h 16h", Wire().ack().add({0x80, 0x16, 0x80, 0x01}), -3, nullptr, nullptr},
      {"header 7Fh 15h", Wire().ack().add({0x7F, 0x15, 0x80, 0x01}), -5, nullptr, nullptr},
      {"checksum off by one", Wire().ack().header(384).data(first_strip_ff(), 1), -6, nullptr, nullptr},
      {"length 0: no data, the buffer as it was", Wire().ack().header(0).add({0xA5}), 0, prefill_first_strip,
       a5_follows_and_first_strip_kept},
      {"length 2: two bytes and their sum", Wire().ack().header(2).data(two), 0, prefill_first_strip,
       length_two_over_first_strip},
      {"length 3 with a bad sum", Wire().ack().header(3).data(three, -1), -6, nullptr, nullptr},
      {"length 385 refused before its data", Wire().ack().header(385).add({0xA5}), -3, nullptr,
       next_byte_is_a5},
      {"length FFFFh refused before its data", Wire().ack().header(0xFFFF).add({0xA5}), -3, nullptr,
       next_byte_is_a5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    link_boot();
    sim_serial_script(1);
    ASSERT_EQ(com_open(1), 0);
    ASSERT_EQ(rx_reset(), 0);
    if (c.before) c.before();
    // The reply starts 5 ms after the request has gone out.
    sim_serial_bytes(1, pc_now_ns() + 2 * peer_char_ns + 5 * sim_ms, c.wire.bytes.data(),
                     static_cast<int>(c.wire.bytes.size()));
    esc_watch_on();
    EXPECT_EQ(capture_screen(), c.expected);
    esc_watch_off();
    if (c.check) c.check();
  }
}

// An empty reply rearranges what the buffer holds: after a new boot that is nothing, never the
// picture an earlier run received.
TEST(Capture, AnEmptyReplyAfterANewBootGivesABlankPicture) {
  open_with_calc(lopsided, CalcFault::none);
  ASSERT_EQ(capture_screen(), 0);
  link_boot();
  sim_serial_script(1);
  ASSERT_EQ(com_open(1), 0);
  ASSERT_EQ(rx_reset(), 0);
  const Wire wire = Wire().ack().header(0);
  sim_serial_bytes(1, pc_now_ns() + 2 * peer_char_ns + 5 * sim_ms, wire.bytes.data(),
                   static_cast<int>(wire.bytes.size()));
  ASSERT_EQ(capture_screen(), 0);
  const uint8_t blank[384] = {};
  EXPECT_EQ(std::memcmp(lcd_image.bytes, blank, 384), 0);
}

TEST(Capture, NoReplyGivesReceiveErrorAfterAboutTwoSecondsWithABreak) {
  link_boot();
  sim_serial_script(1);
  ASSERT_EQ(com_open(1), 0);
  ASSERT_EQ(rx_reset(), 0);
  const uint64_t start = pc_now_ns();
  EXPECT_EQ(capture_screen(), 14);
  PeerBreak brk[2];
  ASSERT_EQ(peer_line_breaks(1, brk, 2), 1);
  const double until_break =
      static_cast<double>(brk[0].start_ns - start) / static_cast<double>(pit_period_ns());
  EXPECT_GE(until_break, 35.0);
  EXPECT_LE(until_break, 36.1);
}

}  // namespace
