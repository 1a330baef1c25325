// Printer output: Epson 8-pin bit-image bands and LaserJet raster rows through INT 17h.
#include "output/printer.h"

#include "link/ticks.h"
#include "output/frame.h"
#include "output/output_kinds.h"
#include "platform/bios_printer.h"
#include "platform/pc.h"
#include "shell/shell_state.h"

namespace {

constexpr uint16_t lpt1 = 0;
constexpr StatusCode status_user_abort = -2;
constexpr StatusCode status_printer_error = -10;
constexpr int16_t type_laserjet = 1;
constexpr int line_bytes = 480;  // the largest band: Epson large, 80 columns x 6 bytes
constexpr int columns = framed_row_bytes * 8;

// The scale of each kind, small then large.
struct Scale {
  int band_rows;          // Epson: picture rows per print band
  int dots_down;          // Epson: dots per pixel, down (the shift per row)
  int copies;             // Epson: copies of each column byte, across
  int blanks;             // Epson: blanks before a band
  int pixels_per_byte;    // LaserJet: pixels per data byte
  int dots_across;        // LaserJet: dots per pixel, across (the shift per pixel)
  int row_repeats;        // LaserJet: times each row is sent
  uint8_t black_pattern;  // dot pattern of a black pixel
};
constexpr Scale scales[] = {
    {.band_rows = 4,
     .dots_down = 2,
     .copies = 3,
     .blanks = 8,
     .pixels_per_byte = 4,
     .dots_across = 2,
     .row_repeats = 2,
     .black_pattern = 0x03},
    {.band_rows = 2,
     .dots_down = 4,
     .copies = 6,
     .blanks = 7,
     .pixels_per_byte = 2,
     .dots_across = 4,
     .row_repeats = 4,
     .black_pattern = 0x0F},
};

constexpr uint8_t epson_reset[] = {0x1B, 0x32, 0x0D, 0x0A};   // ESC 2, CR LF
constexpr uint8_t laserjet_reset[] = {0x1B, 0x45};            // ESC E
constexpr uint8_t epson_band_spacing[] = {0x1B, 0x41, 0x08};  // ESC A 8: 8/72 inch
constexpr uint8_t epson_line_spacing[] = {0x1B, 0x32};        // ESC 2: 1/6 inch
constexpr uint8_t epson_graphics = 0x4C;                      // ESC L: 120 dpi bit image
constexpr uint8_t laserjet_resolution[] = {0x1B, '*', 't', '7', '5', 'R'};
constexpr uint8_t laserjet_start[] = {0x1B, '*', 'r', '0', 'A'};
constexpr uint8_t laserjet_end[] = {0x1B, '*', 'r', 'B'};
constexpr uint8_t laserjet_row_small[] = {0x1B, '*', 'b', '2', '3', 'W'};
constexpr uint8_t laserjet_row_large[] = {0x1B, '*', 'b', '4', '3', 'W'};
constexpr int laserjet_offset_bytes = 3;  // 24 white dots of left offset
constexpr uint8_t esc = 0x1B, cr = 0x0D, lf = 0x0A, form_feed = 0x0C, blank = 0x20;

struct PrinterOutput {
  uint8_t line[line_bytes];  // one band or raster row
  uint16_t count;            // bytes of it to send
};

PrinterOutput printer;
PcResetHook reset_hook{[] { printer = {}; }};

// One image byte, sent once: its status masked with 29h.
uint8_t put(uint8_t byte) { return bios_printer_write(lpt1, byte) & prn_fail_mask; }

uint8_t put_all(const uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i)
    if (const uint8_t failed = put(bytes[i])) return failed;
  return 0;
}

template <int N>
uint8_t put_all(const uint8_t (&bytes)[N]) {
  return put_all(bytes, N);
}

template <int N>
int16_t prn_bytes(const uint8_t (&bytes)[N]) {
  for (uint8_t b : bytes)
    if (prn_byte(b) != 0) return -1;
  return 0;
}

// The band starting at first_row into the line buffer; the count runs to the last column
// with a dot.
void epson_band(const Scale& s, int first_row) {
  printer.count = 0;
  uint8_t* out = printer.line;
  for (int column = 0; column < columns; ++column) {
    uint8_t byte = 0;
    for (int row = first_row; row < first_row + s.band_rows; ++row) {
      byte = static_cast<uint8_t>(byte << s.dots_down);
      if (frame_pixel_black(row, column)) byte |= s.black_pattern;
    }
    for (int i = 0; i < s.copies; ++i) *out++ = byte;
    if (byte != 0) printer.count = static_cast<uint16_t>((column + 1) * s.copies);
  }
}

int16_t epson_image(const Scale& s) {
  if (const uint8_t failed = put_all(epson_band_spacing)) return failed;
  for (int first_row = 0; first_row < framed_rows; first_row += s.band_rows) {
    epson_band(s, first_row);
    if (printer.count != 0) {
      uint8_t last = 0;
      for (int i = 0; i < s.blanks; ++i) last = put(blank);
      if (last) return last;
      const uint8_t header[] = {esc, epson_graphics, static_cast<uint8_t>(printer.count & 0xFF),
                                static_cast<uint8_t>(printer.count >> 8)};
      if (const uint8_t failed = put_all(header)) return failed;
      if (const uint8_t failed = put_all(printer.line, printer.count)) return failed;
      if (abort_flag) return prn_image_aborted;
    }
    put(cr);
    if (const uint8_t failed = put(lf)) return failed;
  }
  if (const uint8_t failed = put_all(epson_line_spacing)) return failed;
  prn_newline();
  return 0;
}

// One raster row into the line buffer: the left offset, then the row's pixels.
void laserjet_row(const Scale& s, int row) {
  uint8_t* out = printer.line;
  for (int i = 0; i < laserjet_offset_bytes; ++i) *out++ = 0;
  for (int column = 0; column < columns;) {
    uint8_t byte = 0;
    for (int i = 0; i < s.pixels_per_byte; ++i, ++column) {
      byte = static_cast<uint8_t>(byte << s.dots_across);
      if (frame_pixel_black(row, column)) byte |= s.black_pattern;
    }
    *out++ = byte;
  }
  printer.count = static_cast<uint16_t>(out - printer.line);
}

int16_t laserjet_image(const Scale& s, bool large) {
  if (const uint8_t failed = put_all(laserjet_resolution)) return failed;
  if (const uint8_t failed = put_all(laserjet_start)) return failed;
  for (int row = 0; row < framed_rows; ++row) {
    laserjet_row(s, row);
    for (int i = 0; i < s.row_repeats; ++i) {
      const uint8_t failed = large ? put_all(laserjet_row_large) : put_all(laserjet_row_small);
      if (failed) return failed;
      if (const uint8_t data_failed = put_all(printer.line, printer.count)) return data_failed;
    }
    if (abort_flag) return prn_image_aborted;
  }
  if (const uint8_t failed = put_all(laserjet_end)) return failed;
  prn_newline();
  return 0;
}

}  // namespace

int16_t prn_ready() { return bios_printer_status(lpt1) & prn_ready_mask; }

int16_t prn_byte(uint8_t byte) {
  for (;;) {
    const uint8_t status = bios_printer_write(lpt1, byte);
    if (status & prn_time_out_bit) {
      if (abort_flag) return -1;
      continue;  // an off-line printer: the same byte again, until ESC
    }
    return (status & prn_fail_mask) ? -1 : 0;
  }
}

int16_t prn_init() {
  return settings.printer_type == type_laserjet ? prn_bytes(laserjet_reset) : prn_bytes(epson_reset);
}

int16_t prn_newline() {
  if (prn_byte(cr) != 0) return -1;
  return prn_byte(lf) != 0 ? -1 : 0;
}

int16_t prn_formfeed() {
  if (settings.printer_type != type_laserjet) return 0;
  return prn_byte(form_feed);
}

int16_t prn_image(int16_t kind, int16_t printer_type) {
  const bool large = kind == output_large_print;
  const Scale& s = scales[large ? 1 : 0];
  return printer_type == type_laserjet ? laserjet_image(s, large) : epson_image(s);
}

StatusCode prn_picture(int16_t kind, int16_t printer_type) {
  frame_picture(&lcd_image);
  esc_watch_on();
  bool failed = false;
  if (shell.prn_init_pending == 1) {
    if (prn_init() != 0)
      failed = true;
    else
      shell.prn_init_pending = 0;
  }
  if (!failed) failed = prn_newline() != 0;
  if (!failed) failed = prn_image(kind, printer_type) != 0;
  StatusCode result = 0;
  if (failed) {
    shell.prn_init_pending = 1;
    result = abort_flag ? status_user_abort : status_printer_error;
  }
  prn_formfeed();
  esc_watch_off();
  return result;
}
