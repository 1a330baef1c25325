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
      expect_picture(all, first.height + i * later, first.height + (i + 1) * later, c.dot_x,
                     c.dot_y);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Prnview,
                         testing::Values(ViewCase{"epson_small", 0, 0, 3, 2, 120, 72},
                                         ViewCase{"epson_large", 1, 0, 6, 4, 120, 72},
                                         ViewCase{"laserjet_small", 0, 1, 2, 2, 75, 75},
                                         ViewCase{"laserjet_large", 1, 1, 4, 4, 75, 75}),
                         [](const testing::TestParamInfo<ViewCase>& i) {
                           return std::string(i.param.name);
                         });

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
       {0x1B, 'E', 0x1B, '*', 'b', '1', '8', '4', '4', '6', '7', '4', '4', '0', '7', '3', '7', '0', '9', '5',
        '5', '1', '6', '2', '1', 'W', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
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

// The tool itself, on a print file in a directory of its own.
class PrnviewTool : public testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/prnview-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir = dir_template;
  }
  void TearDown() override { remove_tree(dir); }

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

  std::string dir, err;
};

// The image has square pixels at the pitch asked for: where that is a whole multiple of the
// printer's dots, each dot is a block of pixels exactly, the pages apart by the grey strip.
TEST_F(PrnviewTool, DrawsEachDotAsABlockOfSquarePixels) {
  struct Case {
    const char* name;
    int16_t kind, type;
    int prints;
    const char* args;
    png_uint_32 res;  // pixels a metre, both ways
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
