// prnview reads what the printer output sends: each of the four prints shows the framed
// picture upright, not mirrored, at its size in dots; several prints follow each other.
#include <png.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_files.h"
#include "link/capture.h"
#include "link/ticks.h"
#include "output/printer.h"
#include "paper/paper.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_printer.h"
#include "png_write.h"
#include "shell/shell_state.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture that shows any turn or mirror: a dot in the top left corner, a bar along the top
// half of row 10, a column at x 50 from row 5 down to row 40, a dot in the bottom right.
LcdImage test_picture() {
  LcdImage p{};
  auto dark = [&p](int y, int x) { p.bytes[y * 8 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
  dark(0, 0);
  for (int x = 0; x < 21; ++x) dark(10, x);
  for (int y = 5; y <= 40; ++y) dark(y, 50);
  dark(47, 63);
  return p;
}

// The framed picture as the design gives it: margin, frame, gap, the LCD picture.
bool framed_black(const LcdImage& lcd, int row, int col) {
  if (row == 2 || row == 53) return col >= 6 && col <= 73;
  if (row >= 3 && row <= 52 && (col == 6 || col == 73)) return true;
  if (row >= 4 && row <= 51 && col >= 8 && col <= 71) {
    const int y = row - 4, x = col - 8;
    return (lcd.bytes[y * 8 + x / 8] & (0x80 >> (x % 8))) != 0;
  }
  return false;
}

Bytes print(int16_t kind, int16_t type, int prints) {
  sim_boot();
  esc_watch_off();
  kbd_hook_install();
  shell.prn_init_pending = 1;
  settings.printer_type = type;
  lcd_image = test_picture();
  for (int i = 0; i < prints; ++i) EXPECT_EQ(prn_picture(kind, type), 0);
  return Bytes(sim_printer_bytes(), sim_printer_bytes() + sim_printer_count());
}

struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;  // inclusive
};

Box black_box(const Sheet& s, int first_row, int end_row) {
  Box b;
  for (int y = first_row; y < end_row; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.black(x, y)) {
        if (b.top < 0) b.top = y;
        b.bottom = y;
        if (b.left < 0 || x < b.left) b.left = x;
        if (x > b.right) b.right = x;
      }
  return b;
}

// One framed picture in rows [first_row, end_row): its frame is 68 x 52 pixels of dot_x by
// dot_y dots, and every dot of the 80 x 56 picture around it is as the picture says.
void expect_picture(const Sheet& s, int first_row, int end_row, int dot_x, int dot_y) {
  const LcdImage lcd = test_picture();
  const Box b = black_box(s, first_row, end_row);
  ASSERT_GE(b.top, 0) << "no picture";
  EXPECT_EQ(b.right - b.left + 1, 68 * dot_x);
  EXPECT_EQ(b.bottom - b.top + 1, 52 * dot_y);
  const int x0 = b.left - 6 * dot_x, y0 = b.top - 2 * dot_y;
  ASSERT_GE(x0, 0);
  ASSERT_GE(y0, first_row);
  int wrong = 0;
  for (int y = first_row; y < end_row; ++y)
    for (int x = 0; x < s.width; ++x) {
      const bool inside = x >= x0 && x < x0 + 80 * dot_x && y >= y0 && y < y0 + 56 * dot_y;
      const bool want = inside && framed_black(lcd, (y - y0) / dot_y, (x - x0) / dot_x);
      if (s.black(x, y) != want && ++wrong <= 5)
        ADD_FAILURE() << "dot " << x << "," << y << " should be " << (want ? "black" : "white");
    }
  EXPECT_EQ(wrong, 0);
}

struct ViewCase {
  const char* name;
  int16_t kind, type;
  int dot_x, dot_y;  // dots per picture pixel
  int dpi_x, dpi_y;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class Prnview : public testing::TestWithParam<ViewCase> {};

TEST_P(Prnview, OnePrintShowsTheFramedPicture) {
  const ViewCase& c = GetParam();
  const Bytes stream = print(c.kind, c.type, 1);
  Sheet s;
  std::string error;
  ASSERT_EQ(paper_read(stream.data(), stream.size(), &s, &error), 0) << error;
  EXPECT_EQ(s.dpi_x, c.dpi_x);
  EXPECT_EQ(s.dpi_y, c.dpi_y);
  EXPECT_EQ(s.pages, 1);
  expect_picture(s, 0, s.height, c.dot_x, c.dot_y);
}

// Epson prints follow each other down the continuous paper; each LaserJet print is a page.
TEST_P(Prnview, SeveralPrintsFollowEachOther) {
  const ViewCase& c = GetParam();
  const Bytes one = print(c.kind, c.type, 1);
  const Bytes three = print(c.kind, c.type, 3);
  Sheet first, all;
  std::string error;
  ASSERT_EQ(paper_read(one.data(), one.size(), &first, &error), 0) << error;
  ASSERT_EQ(paper_read(three.data(), three.size(), &all, &error), 0) << error;
  if (c.type == 1) {
    EXPECT_EQ(all.pages, 3);
    EXPECT_EQ(all.height, 3 * all.page_height);
    for (int page = 0; page < 3; ++page) {
      SCOPED_TRACE(page);
      expect_picture(all, page * all.page_height, (page + 1) * all.page_height, c.dot_x, c.dot_y);
      EXPECT_EQ(black_box(all, page * all.page_height, (page + 1) * all.page_height).top,
                black_box(first, 0, first.height).top + page * all.page_height);
    }
  } else {
    EXPECT_EQ(all.page_height, 0);
    // The first print feeds the reset's line as well; the later ones are the same length.
    const Bytes two = print(c.kind, c.type, 2);
    Sheet second;
    ASSERT_EQ(paper_read(two.data(), two.size(), &second, &error), 0) << error;
    const int later = second.height - first.height;
    EXPECT_EQ(all.height, first.height + 2 * later);
    expect_picture(all, 0, first.height, c.dot_x, c.dot_y);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i + 1);
      expect_picture(all, first.height + i * later, first.height + (i + 1) * later, c.dot_x, c.dot_y);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Prnview,
                         testing::Values(ViewCase{"epson_small", 0, 0, 3, 2, 120, 72},
                                         ViewCase{"epson_large", 1, 0, 6, 4, 120, 72},
                                         ViewCase{"laserjet_small", 0, 1, 2, 2, 75, 75},
                                         ViewCase{"laserjet_large", 1, 1, 4, 4, 75, 75}),
                         [](const testing::TestParamInfo<ViewCase>& i) { return std::string(i.param.name); });

TEST(Prnview, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    Bytes data;
  } const cases[] = {
      {"no commands", {'h', 'e', 'l', 'l', 'o'}},
      {"bit image cut short", {0x1B, 0x4C, 0x10, 0x00, 0xFF}},
      {"unknown Epson command", {0x1B, 0x32, 0x1B, 0x78, 0x01}},
      {"raster row cut short", {0x1B, 'E', 0x1B, '*', 'b', '9', 'W', 0xFF}},
      // 2^64 + 5: a count that wrapped round would read the five bytes as a row.
      {"raster row count past any file",
       {0x1B, 'E', 0x1B, '*', 'b', '1', '8', '4', '4', '6', '7',  '4',  '4',  '0',  '7', '3',
        '7',  '0', '9',  '5', '5', '1', '6', '2', '1', 'W', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"raster at 300 dpi", {0x1B, 'E', 0x1B, '*', 't', '3', '0', '0', 'R'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sheet s;
    std::string error;
    EXPECT_EQ(paper_read(c.data.data(), c.data.size(), &s, &error), -1);
    EXPECT_FALSE(error.empty());
  }
}

Bytes repeat(const Bytes& piece, size_t times, Bytes before = {}, const Bytes& after = {}) {
  for (size_t i = 0; i < times; ++i) before.insert(before.end(), piece.begin(), piece.end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

constexpr int epson_form_rows = 11 * 72;
constexpr int laserjet_page_rows = 11 * 75;

// However far a stream sends the paper or the head, the sheets stay within the page limit
// (their memory with them) and no position overflows; what goes past the limit is cut off and
// said so.
TEST(Paper, EveryStreamStaysWithinThePageLimit) {
  const Bytes esc_k_full = repeat({0xFF}, 0xFFFF, {0x1B, 'K', 0xFF, 0xFF});
  struct Case {
    const char* name;
    Bytes data;
    bool cut;
    int pages;  // of the one sheet
  } const cases[] = {
      {"form feeds and one dot", repeat({0x0C}, 10240, {0x1B, '2', 0x0D, 0x0A, 0x1B, 'L', 1, 0, 0x80}), true,
       100},
      {"ESC A 255 and line feeds", repeat({0x1B, 'A', 0xFF, 0x0A}, 25600), true, 100},
      {"line feeds past the limit, then a dot", repeat({0x0A}, 7000, {0x1B, '2'}, {0x1B, 'L', 1, 0, 0x80}),
       true, 100},
      {"a dot on the last rows of the paper", repeat({0x0A}, 6599, {0x1B, '2'}, {0x1B, 'L', 1, 0, 0x80}),
       false, 100},
      {"a dot just past them", repeat({0x0A}, 6600, {0x1B, '2'}, {0x1B, 'L', 1, 0, 0x80}), true, 100},
      {"text and bit images far past the right edge",
       repeat(esc_k_full, 40, repeat({'a'}, 100000, {0x1B, '@'}), {0x0A}), false, 1},
      {"LaserJet rows and form feeds", repeat({0x1B, '*', 'b', '1', 'W', 0x80, 0x0C}, 200, {0x1B, 'E'}), true,
       100},
      {"LaserJet line feeds past any page",
       repeat({0x0A}, 1000000, {0x1B, 'E'}, {0x1B, '*', 'b', '1', 'W', 0x80}), false, 2},
      {"a LaserJet row far wider than the page",
       repeat({0xFF}, 100000, {0x1B, 'E', 0x1B, '*', 'b', '1', '0', '0', '0', '0', '0', 'W'}), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Sheet> sheets;
    std::string error;
    ASSERT_EQ(paper_read_prints(c.data.data(), c.data.size(), &sheets, &error), 0) << error;
    ASSERT_EQ(sheets.size(), 1u);
    const Sheet& s = sheets[0];
    EXPECT_EQ(s.cut_short, c.cut);
    EXPECT_EQ(s.pages, c.pages);
    EXPECT_LE(s.height, c.pages * (s.page_height ? laserjet_page_rows : epson_form_rows));
    EXPECT_LE(s.dots.size(), static_cast<size_t>(s.height) * static_cast<size_t>((s.width + 7) / 8));
  }
  // The limit holds for all the prints of a file together.
  const Bytes epson = print(1, 0, 1), laserjet = print(1, 1, 1);
  const Bytes both = repeat(laserjet, 120, epson);
  std::vector<Sheet> sheets;
  std::string error;
  ASSERT_EQ(paper_read_prints(both.data(), both.size(), &sheets, &error), 0) << error;
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0].pages, 1);
  EXPECT_EQ(sheets[1].pages, paper_page_limit - 1);
  EXPECT_TRUE(sheets[1].cut_short);
}

// Prints as the program makes them when the printer type changes: after a restart (each run
// begins with the printer's reset) or in System Setup (no reset in between). Each print is
// read in its own language, onto a sheet of its own.
TEST(Paper, AFileWithBothLanguagesIsReadPrintByPrint) {
  const auto prints = [](std::initializer_list<int16_t> types, bool reset_each) {
    sim_boot();
    esc_watch_off();
    kbd_hook_install();
    lcd_image = test_picture();
    shell.prn_init_pending = 1;
    for (const int16_t type : types) {
      if (reset_each) shell.prn_init_pending = 1;
      settings.printer_type = type;
      EXPECT_EQ(prn_picture(0, type), 0);
    }
    return Bytes(sim_printer_bytes(), sim_printer_bytes() + sim_printer_count());
  };
  struct Case {
    const char* name;
    Bytes data;
    std::vector<int> dpi_x;  // of each sheet: 120 Epson, 75 LaserJet
  } const cases[] = {
      {"Epson, then LaserJet after a restart", prints({0, 1}, true), {120, 75}},
      {"LaserJet, then Epson after a restart", prints({1, 0}, true), {75, 120}},
      {"Epson, LaserJet, Epson, changed in System Setup", prints({0, 1, 0}, false), {120, 75, 120}},
      {"LaserJet, Epson, changed in System Setup", prints({1, 0}, false), {75, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Sheet> sheets;
    std::string error;
    ASSERT_EQ(paper_read_prints(c.data.data(), c.data.size(), &sheets, &error), 0) << error;
    ASSERT_EQ(sheets.size(), c.dpi_x.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(sheets[i].dpi_x, c.dpi_x[i]);
      EXPECT_FALSE(sheets[i].cut_short);
      if (sheets[i].dpi_x == 75)
        expect_picture(sheets[i], 0, sheets[i].height, 2, 2);
      else
        expect_picture(sheets[i], 0, sheets[i].height, 3, 2);
    }
    // One print's reader takes one language only.
    Sheet one;
    EXPECT_EQ(paper_read(c.data.data(), c.data.size(), &one, &error), -1);
  }
}

// The tool itself, on a print file in a directory of its own.
class PrnviewTool : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }

  // Writes the print to OUT.PRN and runs prnview with args before the two file names (which
  // args may replace with "--"); its exit status, its standard error in err.
  int prnview(const Bytes& stream, const std::string& args, const std::string& shell_before = "") {
    put_file(dir + "/OUT.PRN", std::string(stream.begin(), stream.end()));
    const std::string cmd = shell_before + std::string(PRNVIEW_BIN) + " " + args + " " + dir + "/OUT.PRN " +
                            dir + "/out.png 2>" + dir + "/err";
    const int status = std::system(cmd.c_str());
    err = get_file(dir + "/err");
    std::remove((dir + "/err").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  struct Png {
    int width = 0, height = 0;
    png_uint_32 res_x = 0, res_y = 0;
    int unit = -1;
    std::vector<Bytes> rows;
  };

  Png read_png() {
    Png p;
    FILE* f = std::fopen((dir + "/out.png").c_str(), "rb");
    if (!f) return p;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, f);
      png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
      p.width = static_cast<int>(png_get_image_width(png, info));
      p.height = static_cast<int>(png_get_image_height(png, info));
      png_get_pHYs(png, info, &p.res_x, &p.res_y, &p.unit);
      png_bytepp rows = png_get_rows(png, info);
      for (int y = 0; y < p.height; ++y) p.rows.emplace_back(rows[y], rows[y] + p.width);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return p;
  }

  // The image's width and height alone (a hundred pages are too many pixels to read whole).
  std::pair<int, int> png_size() {
    std::pair<int, int> size{0, 0};
    FILE* f = std::fopen((dir + "/out.png").c_str(), "rb");
    if (!f) return size;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
      png_init_io(png, f);
      png_read_info(png, info);
      size = {static_cast<int>(png_get_image_width(png, info)),
              static_cast<int>(png_get_image_height(png, info))};
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return size;
  }

  const HostTempDir temp{"prnview"};
  const std::string dir = temp.path;
  std::string err;
};

// The image has square pixels at the pitch asked for: where that is a whole multiple of the
// printer's dots, each dot is a block of pixels exactly, the pages apart by the grey strip.
TEST_F(PrnviewTool, DrawsEachDotAsABlockOfSquarePixels) {
  struct Case {
    const char* name;
    int16_t kind, type;
    int prints;
    const char* args;
    png_uint_32 res;       // pixels a metre, both ways
    int block_x, block_y;  // pixels a dot
  } const cases[] = {
      {"laserjet at its own 75", 0, 1, 2, "", 2953, 1, 1},
      {"laserjet at 150", 1, 1, 2, "--dpi 150", 5906, 2, 2},
      {"epson at 360", 0, 0, 1, "-r 360", 14173, 3, 5},
      {"epson large at 360", 1, 0, 2, "--dpi=360", 14173, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = print(c.kind, c.type, c.prints);
    ASSERT_EQ(prnview(stream, c.args), 0) << err;
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"OUT.PRN", "out.png"}));  // no temporary left
    Sheet s;
    std::string error;
    ASSERT_EQ(paper_read(stream.data(), stream.size(), &s, &error), 0);
    const Png p = read_png();
    const int page_rows = (s.page_height ? s.page_height : s.height) * c.block_y;
    const int gaps = s.page_height ? s.height / s.page_height - 1 : 0;
    ASSERT_EQ(p.width, s.width * c.block_x);
    ASSERT_EQ(p.height, s.height * c.block_y + gaps * prnview_page_gap);
    EXPECT_EQ(p.unit, PNG_RESOLUTION_METER);
    EXPECT_EQ(p.res_x, c.res);
    EXPECT_EQ(p.res_y, c.res);
    int wrong = 0;
    for (int y = 0; y < p.height; ++y) {
      const int page = y / (page_rows + prnview_page_gap), in_page = y % (page_rows + prnview_page_gap);
      for (int x = 0; x < p.width; ++x) {
        int want = 0xA0;
        if (in_page < page_rows)
          want = s.black(x / c.block_x, (page * page_rows + in_page) / c.block_y) ? 0 : 0xFF;
        if (p.rows[y][x] != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// By default an Epson strip is drawn at 120 pixels an inch both ways, so the framed picture
// keeps its shape on paper: 68 dots of 1/120 inch across, 52 rows of 1/72 inch down.
TEST_F(PrnviewTool, EpsonStripKeepsThePaperShape) {
  ASSERT_EQ(prnview(print(0, 0, 1), ""), 0) << err;
  const Png p = read_png();
  EXPECT_EQ(p.res_x, 4724u);
  EXPECT_EQ(p.res_y, 4724u);
  int left = p.width, right = -1, top = p.height, bottom = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.rows[y][x] == 0) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  ASSERT_GE(right, 0) << "no frame";
  EXPECT_EQ(right - left + 1, 68 * 3);
  EXPECT_NEAR(bottom - top + 1, 52 * 2 * 120.0 / 72.0, 1.0);
}

// A bad command line is refused with exit 2 before any file is made; a print that cannot be
// read, or an image that cannot be written whole, is exit 1 and leaves an existing image as it
// was.
TEST_F(PrnviewTool, RefusesWithoutTouchingTheImage) {
  const Bytes good = print(0, 1, 2);
  struct Case {
    const char* name;
    Bytes stream;
    std::string args, shell_before;
    int code;
  } const cases[] = {
      {"dpi 0", good, "--dpi 0", "", 2},
      {"dpi above 1200", good, "--dpi 1201", "", 2},
      {"dpi not a number", good, "--dpi 3x", "", 2},
      {"dpi taking the print's name", good, "--dpi", "", 2},
      {"unknown option", good, "--mirror", "", 2},
      {"a third file", good, "extra.png", "", 2},
      {"nothing printed", {0x1B, 0x40}, "", "", 1},
      {"not a print", {'h', 'i'}, "", "", 1},
      {"image past the file-size limit", good, "", "ulimit -f 1; ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(dir + "/out.png", "the picture before");
    EXPECT_EQ(prnview(c.stream, c.args, c.shell_before), c.code);
    EXPECT_EQ(err.rfind("prnview: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.code == 2 ? 2 : 1) << err;  // and the hint
    EXPECT_EQ(get_file(dir + "/out.png"), "the picture before");
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"OUT.PRN", "out.png"}));
  }
}

}  // namespace

namespace {

// A file the program appended to as an Epson and then as a LaserJet: both prints in the one
// image at 120 pixels an inch, the Epson strip first, grey beside it where the Letter page is
// wider, the strip between, each print at its size on paper.
TEST_F(PrnviewTool, DrawsAFileOfBothLanguagesOneUnderAnother) {
  Bytes both = print(0, 0, 1);
  const Bytes laserjet = print(0, 1, 1);
  both.insert(both.end(), laserjet.begin(), laserjet.end());
  ASSERT_EQ(prnview(both, ""), 0) << err;
  std::vector<Sheet> sheets;
  std::string error;
  ASSERT_EQ(paper_read_prints(both.data(), both.size(), &sheets, &error), 0);
  ASSERT_EQ(sheets.size(), 2u);
  const Png p = read_png();
  const int strip_rows = (sheets[0].height * 120 + 71) / 72, page_rows = laserjet_page_rows * 120 / 75;
  EXPECT_EQ(p.width, (sheets[1].width * 120 + 74) / 75);  // the Letter page, 8.5 inches
  ASSERT_EQ(p.height, strip_rows + prnview_page_gap + page_rows);
  EXPECT_EQ(p.res_x, 4724u);
  const auto ink_box = [&p](int first, int end) {
    Box b;
    for (int y = first; y < end; ++y)
      for (int x = 0; x < p.width; ++x)
        if (p.rows[y][x] == 0) {
          if (b.top < 0) b.top = y;
          b.bottom = y;
          if (b.left < 0 || x < b.left) b.left = x;
          b.right = std::max(b.right, x);
        }
    return b;
  };
  // The frame: 68 x 52 picture pixels, 3 x 2 Epson dots or 2 x 2 LaserJet dots each.
  const Box epson = ink_box(0, strip_rows), page = ink_box(strip_rows + prnview_page_gap, p.height);
  EXPECT_EQ(epson.right - epson.left + 1, 68 * 3);
  EXPECT_NEAR(epson.bottom - epson.top + 1, 52 * 2 * 120.0 / 72, 1.0);
  EXPECT_NEAR(page.right - page.left + 1, 68 * 2 * 120.0 / 75, 1.0);
  EXPECT_NEAR(page.bottom - page.top + 1, 52 * 2 * 120.0 / 75, 1.0);
  EXPECT_EQ(p.rows[0][8 * 120], 0xA0);  // beside the 8-inch strip
  EXPECT_EQ(p.rows[strip_rows][0], 0xA0);
}

// Hostile print files under a 300 MB address-space limit: each ends with the pages drawn so
// far and one line that says so, or one line and the old image; none runs out of memory.
TEST_F(PrnviewTool, HostileFilesStayWithinTheMemoryLimit) {
  // AddressSanitizer's shadow memory alone is more than the limit: a sanitized build checks the
  // rest.
  std::string limit = "prlimit --as=314572800 ";
#if defined(__SANITIZE_ADDRESS__)
  limit = "";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  limit = "";
#endif
#endif
  struct Case {
    const char* name;
    Bytes stream;
    int code;
    const char* says;
    int width, height;  // of the image
  } const cases[] = {
      {"10 KB of form feeds and one dot",
       repeat({0x0C}, 10240, {0x1B, '2', 0x0D, 0x0A, 0x1B, 'L', 1, 0, 0x80}), 3,
       "runs past 100 pages; the image holds the first 100\n", 960, 100 * epson_form_rows * 120 / 72},
      {"100 KB of ESC A 255 and line feeds", repeat({0x1B, 'A', 0xFF, 0x0A}, 25600), 3,
       "runs past 100 pages; the image holds the first 100\n", 960, 100 * epson_form_rows * 120 / 72},
      {"LaserJet pages without end", repeat({0x1B, '*', 'b', '1', 'W', 0x80, 0x0C}, 100000, {0x1B, 'E'}), 3,
       "runs past 100 pages; the image holds the first 100\n", 638,
       100 * laserjet_page_rows + 99 * prnview_page_gap},
      {"65 MiB of line feeds", Bytes((size_t{65} << 20), 0x0A), 1,
       "over 64 MiB, more than any print file holds\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(dir + "/out.png", "the picture before");
    EXPECT_EQ(prnview(c.stream, "", limit), c.code) << err;
    EXPECT_EQ(err, "prnview: " + dir + "/OUT.PRN: " + c.says);
    if (c.width) {
      EXPECT_EQ(png_size(), std::make_pair(c.width, c.height));
    } else {
      EXPECT_EQ(get_file(dir + "/out.png"), "the picture before");
    }
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"OUT.PRN", "out.png"}));
  }
}

// A name is shown with its control bytes escaped, never sent to the terminal as they are.
TEST_F(PrnviewTool, NamesAreShownWithTheirControlBytesEscaped) {
  const std::string cmd = std::string(PRNVIEW_BIN) + " \"" + dir + "/$(printf 'a\\033[2Jb')\" " + dir +
                          "/out.png 2>" + dir + "/err";
  std::system(cmd.c_str());
  EXPECT_EQ(get_file(dir + "/err"), "prnview: " + dir + "/a\\x1B[2Jb: No such file or directory\n");
}

}  // namespace
