// The screen capture transaction: request, acknowledgement, header, picture and checksum.
#include "link/capture.h"

#include "link/serial.h"
#include "platform/pc.h"

LcdImage lcd_image;

namespace {

// A short or empty reply keeps the buffer's earlier bytes, so a new machine starts it blank.
PcResetHook reset_hook{[] { lcd_image = {}; }};

constexpr uint8_t screen_request[2] = {0x00, 0x6D};
constexpr uint8_t pkt_start = 0x80;
constexpr uint8_t ack_accepted = 0x56;
constexpr uint8_t ack_refused = 0x5A;
constexpr uint8_t pkt_data_header = 0x15;
// A strip is one column byte of every row.
constexpr int strips = lcd_row_bytes, strip_bytes = lcd_rows;

constexpr StatusCode st_ok = 0;
constexpr StatusCode st_bad_second = -3;
constexpr StatusCode st_bad_first = -5;
constexpr StatusCode st_refused_or_checksum = -6;

// Strip k of the wire (column byte 7 - k) goes to temporary bytes 48 (7 - k) ..; then the
// buffer is filled row by row from the column-major temporary.
void wire_to_lcd_layout() {
  uint8_t temp[lcd_image_bytes];
  for (int k = 0; k < strips; ++k)
    for (int i = 0; i < strip_bytes; ++i)
      temp[strip_bytes * (strips - 1 - k) + i] = lcd_image.bytes[strip_bytes * k + i];
  for (int r = 0; r < lcd_rows; ++r)
    for (int c = 0; c < lcd_row_bytes; ++c)
      lcd_image.bytes[lcd_row_bytes * r + c] = temp[strip_bytes * c + r];
}

}  // namespace

StatusCode capture_ack() {
  uint8_t ack[2];
  const StatusCode r = com_recv(ack, 2);
  if (r != 0) return r;
  if (ack[0] != pkt_start) return st_bad_first;
  if (ack[1] == ack_accepted) return st_ok;
  if (ack[1] == ack_refused) return st_refused_or_checksum;
  return st_bad_second;
}

StatusCode capture_screen() {
  StatusCode r = com_send(screen_request, 2);
  if (r != 0) return r;
  r = capture_ack();
  if (r != 0) return r;
  uint8_t header[4];
  r = com_recv(header, 4);
  if (r != 0) return r;
  if (header[0] != pkt_start) return st_bad_first;
  if (header[1] != pkt_data_header) return st_bad_second;
  const uint16_t length = static_cast<uint16_t>(header[2] | (header[3] << 8));
  // A length above 384 would run past the 386-byte buffer: refused before any byte of it is
  // read, as a header the PC cannot take.
  if (length > lcd_image_bytes) return st_bad_second;
  if (length != 0) {
    r = com_recv(lcd_image.bytes, static_cast<int16_t>(length + 2));
    if (r != 0) return r;
    uint16_t sum = 0;
    for (int i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + lcd_image.bytes[i]);
    const uint16_t sent = static_cast<uint16_t>(lcd_image.bytes[length] | (lcd_image.bytes[length + 1] << 8));
    if (sum != sent) return st_refused_or_checksum;
  }
  wire_to_lcd_layout();
  return st_ok;
}
