#include "print_streams.h"

#include <algorithm>
#include <cstring>

#include "link/link_fixture.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_printer.h"
#include "shell/shell_state.h"

void add(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
void add_text(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }
void add_repeat(Bytes& b, uint8_t value, int n) { b.insert(b.end(), static_cast<size_t>(n), value); }

namespace {

// A band of 80 columns: columns 0-5 white, column 6 and 73 the frame's side byte, 7-72 the
// inside byte, 74-79 white; the count stops after column 73.
void epson_band(Bytes& b, int blanks, int copies, uint8_t side, uint8_t inside) {
  add_repeat(b, 0x20, blanks);
  const int count = 74 * copies;
  add(b, {0x1B, 0x4C, static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)});
  add_repeat(b, 0x00, 6 * copies);
  add_repeat(b, side, copies);
  add_repeat(b, inside, 66 * copies);
  add_repeat(b, side, copies);
  add(b, {0x0D, 0x0A});
}

void epson_start(Bytes& b, bool with_reset) {
  if (with_reset) add(b, {0x1B, 0x32, 0x0D, 0x0A});
  add(b, {0x0D, 0x0A});
  add(b, {0x1B, 0x41, 0x08});
}

void epson_end(Bytes& b) {
  add(b, {0x1B, 0x32});
  add(b, {0x0D, 0x0A});
}

void laserjet_start(Bytes& b, bool with_reset) {
  if (with_reset) add(b, {0x1B, 0x45});
  add(b, {0x0D, 0x0A});
  add_text(b, "\x1B*t75R");
  add_text(b, "\x1B*r0A");
}

void laserjet_end(Bytes& b) {
  add_text(b, "\x1B*rB");
  add(b, {0x0D, 0x0A});
  add(b, {0x0C});
}

void laserjet_rows(Bytes& b, const char* header, const Bytes& data, int times, int rows) {
  for (int r = 0; r < rows; ++r)
    for (int t = 0; t < times; ++t) {
      add_text(b, header);
      b.insert(b.end(), data.begin(), data.end());
    }
}

// One raster row: head, count bytes of fill, tail. Sized once and filled in place; growing a
// vector built from a braced list makes g++ 12 see its own reallocation as out of bounds.
Bytes raster_row(std::initializer_list<uint8_t> head, uint8_t fill, size_t count,
                 std::initializer_list<uint8_t> tail) {
  Bytes row(head.size() + count + tail.size(), fill);
  std::copy(head.begin(), head.end(), row.begin());
  std::copy(tail.begin(), tail.end(), row.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return row;
}

// Rows 0-1 and 54-55 white, 2 and 53 the frame's top and bottom, 3-52 its sides.
Bytes laserjet_blank(bool with_reset, const char* header, int times, const Bytes& edge, const Bytes& sides) {
  const Bytes white(edge.size(), 0x00);
  Bytes b;
  laserjet_start(b, with_reset);
  laserjet_rows(b, header, white, times, 2);
  laserjet_rows(b, header, edge, times, 1);
  laserjet_rows(b, header, sides, times, 50);
  laserjet_rows(b, header, edge, times, 1);
  laserjet_rows(b, header, white, times, 2);
  laserjet_end(b);
  return b;
}

}  // namespace

Bytes epson_small_blank(bool with_reset) {
  Bytes b;
  epson_start(b, with_reset);
  epson_band(b, 8, 3, 0x0F, 0x0C);  // rows 0-3: margin, margin, top of the frame, sides
  for (int i = 0; i < 12; ++i) epson_band(b, 8, 3, 0xFF, 0x00);  // rows 4-51: sides
  epson_band(b, 8, 3, 0xF0, 0x30);  // rows 52-55: sides, bottom of the frame, margin, margin
  epson_end(b);
  return b;
}

Bytes epson_large_blank(bool with_reset) {
  Bytes b;
  epson_start(b, with_reset);
  add(b, {0x0D, 0x0A});                                          // rows 0-1: white
  epson_band(b, 7, 6, 0xFF, 0xF0);                               // rows 2-3: top of the frame, sides
  for (int i = 0; i < 24; ++i) epson_band(b, 7, 6, 0xFF, 0x00);  // rows 4-51
  epson_band(b, 7, 6, 0xFF, 0x0F);                               // rows 52-53: sides, bottom of the frame
  add(b, {0x0D, 0x0A});                                          // rows 54-55: white
  epson_end(b);
  return b;
}

Bytes laserjet_small_blank(bool with_reset) {
  // offset, then pixels 4-7: 6 and 7 black
  const Bytes edge = raster_row({0, 0, 0, 0x00, 0x0F}, 0xFF, 16, {0xF0, 0x00});
  // pixel 6 black, 7 the white gap
  const Bytes sides = raster_row({0, 0, 0, 0x00, 0x0C}, 0x00, 16, {0x30, 0x00});
  return laserjet_blank(with_reset, "\x1B*b23W", 2, edge, sides);
}

Bytes laserjet_large_blank(bool with_reset) {
  const Bytes edge = raster_row({0, 0, 0, 0, 0, 0}, 0xFF, 34, {0, 0, 0});
  const Bytes sides = raster_row({0, 0, 0, 0, 0, 0, 0xF0}, 0x00, 32, {0x0F, 0, 0, 0});
  return laserjet_blank(with_reset, "\x1B*b43W", 4, edge, sides);
}

const BlankPrint blank_prints[4] = {
    {"epson_small", 0, 0, epson_small_blank},
    {"epson_large", 1, 0, epson_large_blank},
    {"laserjet_small", 0, 1, laserjet_small_blank},
    {"laserjet_large", 1, 1, laserjet_large_blank},
};

void boot_for_print(int16_t printer_type) {
  sim_boot();
  link_hooks_install();
  shell.prn_init_pending = 1;
  settings.printer_type = printer_type;
}

Bytes printed() { return Bytes(sim_printer_bytes(), sim_printer_bytes() + sim_printer_count()); }
