// The EPS file: a fixed PostScript text with the title, date and time patched in, the picture
// as hexadecimal text and a fixed closing text.
//
// The picture is drawn by `image` from readhexstring with the transfer function inverted, so a
// set bit prints black, scaled to 134 x 100 points at 21, 21 inside a 0.96-point border 2
// points out. The bounding box encloses what the marks really cover (18.52 18.52 157.48 123.48)
// in whole points, as EPS readers demand, padded with blanks to 36 characters so every offset
// of the text after it stays.
#include "encode/eps.h"

#include <cstring>

namespace {

constexpr int eps_header_line_count = 70;
constexpr int eps_trailer_line_count = 10;

constexpr const char* eps_header_lines[eps_header_line_count] = {
    "%!PS-Adobe-2.0 EPSF-2.0",
    "%%BoundingBox: 18 18 158 124        ",
    "%%Creator: DORVAS.EXE ",
    "%%Title:             ",
    "%%CreationDate: 00/00/00 00:00",
    "%%EndComments",
    "",
    "% EPS file to print LCD of RZ-31 Graphics Calculator",
    "",
    "save",
    "",
    "   % Define constants ------------------------------------------------",
    "",
    "   % Width & height of printed LCD. Scale these as necessary.",
    "   /wid  134 def             % Actual screen width  = 134 (47.11 mm)",
    "   /ht   100 def             % Actual screen height = 100 (35.15 mm)",
    "",
    "   /picstr 1 string def      % Blank string used by ScreenImage procedure.",
    "",
    "   % Define procedures -----------------------------------------------",
    "   /inch {72 mul} def",
    "",
    "   % Set position for lower-left corner of printout",
    "   /setposn { 21 21 translate} def",
    "",
    "   % Draw a border around the image.",
    "   /drawborder",
    "       { gsave",
    "            setposn",
    "            [1 0 0 1 -2 -2] concat",
    "            newpath",
    "               0          0               moveto",
    "               0        4 ht add          rlineto",
    "           4 wid add      0               rlineto",
    "               0    4 ht add 0 exch sub   rlineto",
    "               closepath",
    "               0.96 setlinewidth   % 4/300 inch",
    "            stroke",
    "         grestore",
    "       } def",
    "",
    "   /concatprocs",
    "      { /proc2 exch cvlit def",
    "        /proc1 exch cvlit def",
    "   ",
    "        /newproc proc1 length proc2 length add",
    "         array def",
    "        newproc 0 proc1 putinterval",
    "        newproc proc1 length proc2 putinterval",
    "        newproc cvx",
    "      } def",
    "",
    "   /ScreenImage \t\t     % Image is  64 pixels per row, 48 rows.",
    "      {  64 48 1 [ 64 0 0 -48 0 48]",
    "          { currentfile picstr readhexstring pop }",
    "          image",
    "      } def",
    "",
    "   % ============================ Main Program ============================",
    "",
    "   gsave",
    "      setposn",
    "      wid ht scale",
    "      % Set currenttransfer to print bit map in black on white.",
    "      {1 exch sub} currenttransfer     % Use {dup} and {1 exch sub} as inverses.",
    "      concatprocs                          ",
    "      settransfer",
    "",
    "      ScreenImage",
    "",
};
constexpr const char* eps_trailer_lines[eps_trailer_line_count] = {
    "",
    "   grestore",
    "   drawborder",
    "",
    "restore",
    "",
    "   %  NOTE:  If you are attempting to send this file directly to a",
    "   %\t     POSTSCRIPT printer, remove the PERCENT SIGN preceeding",
    "   %\t     the following SHOWPAGE directive.",
    "% showpage",
};

// Every line, the empty ones too, ends with CR LF.
template <int N, int Lines>
constexpr std::array<char, N> join_lines(const char* const (&lines)[Lines]) {
  std::array<char, N> out{};
  int at = 0;
  for (const char* line : lines) {
    for (const char* p = line; *p; ++p) out[at++] = *p;
    out[at++] = '\r';
    out[at++] = '\n';
  }
  return out;
}

template <int Lines>
constexpr int joined_length(const char* const (&lines)[Lines]) {
  int n = 0;
  for (const char* line : lines) {
    for (const char* p = line; *p; ++p) ++n;
    n += 2;
  }
  return n;
}
static_assert(joined_length(eps_header_lines) == eps_header_bytes);
static_assert(joined_length(eps_trailer_lines) == eps_trailer_bytes);

constexpr auto eps_header_template = join_lines<eps_header_bytes>(eps_header_lines);
constexpr auto eps_trailer = join_lines<eps_trailer_bytes>(eps_trailer_lines);

// The three patched fields.
constexpr int title_at = 96, title_chars = 12;
constexpr int date_at = 126;  // MM/DD/YY
constexpr int time_at = 135;  // HH:MM
static_assert(eps_header_template[title_at - 1] == ' ' && eps_header_template[title_at - 2] == ':');
static_assert(eps_header_template[date_at + 2] == '/' && eps_header_template[time_at + 2] == ':');

constexpr int lcd_image_bytes = 384;
constexpr char hex_digits[] = "0123456789abcdef";

void two_digits(uint8_t* at, unsigned value) {
  at[0] = static_cast<uint8_t>('0' + value / 10 % 10);
  at[1] = static_cast<uint8_t>('0' + value % 10);
}

// The header with the title, date and time in their fields, every byte of them written.
void put_header(uint8_t* header, const char* title, const EpsStamp& stamp) {
  std::memcpy(header, eps_header_template.data(), eps_header_bytes);
  const size_t len = std::strlen(title);
  for (int i = 0; i < title_chars; ++i)
    header[title_at + i] = static_cast<uint8_t>(static_cast<size_t>(i) < len ? title[i] : ' ');
  uint8_t* d = header + date_at;
  two_digits(d, stamp.month);
  d[2] = '/';
  two_digits(d + 3, stamp.day);
  d[5] = '/';
  two_digits(d + 6, stamp.year % 100u);  // two digits in every century
  uint8_t* t = header + time_at;
  two_digits(t, stamp.hour);
  t[2] = ':';
  two_digits(t + 3, stamp.minute);
}

}  // namespace

EpsBytes eps_bytes(const uint8_t* picture, const char* title, const EpsStamp& stamp) {
  static_assert(lcd_image_bytes % eps_line_picture_bytes == 0);
  constexpr int picture_text_bytes = lcd_image_bytes / eps_line_picture_bytes * eps_line_bytes;
  static_assert(eps_header_bytes + picture_text_bytes + eps_trailer_bytes == eps_file_bytes);
  EpsBytes file;
  put_header(file.data(), title, stamp);
  uint8_t* at = file.data() + eps_header_bytes;
  for (int i = 0; i < lcd_image_bytes; ++i) {
    *at++ = ' ';
    *at++ = static_cast<uint8_t>(hex_digits[picture[i] >> 4]);
    *at++ = static_cast<uint8_t>(hex_digits[picture[i] & 0x0F]);
    if ((i + 1) % eps_line_picture_bytes == 0) {
      *at++ = '\r';
      *at++ = '\n';
    }
  }
  std::memcpy(at, eps_trailer.data(), eps_trailer_bytes);
  return file;
}
