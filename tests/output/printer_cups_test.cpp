// Prints through a private CUPS server (tests/cups_server.h) and a private IPP Everywhere
// printer (tests/ipp_printer.h) on the sim's clock: raw prints arrive byte for byte as the
// file form writes them, one job per print; a driver queue gets one page image of the print's
// size on paper; a queue that cannot print brings up the printer box with the server's
// reason, and Retry prints once it is fixed; the IPP printer gets one job per print in a
// format it lists, of the print's size.
#include <cups/raster.h>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "cups_server.h"
#include "ipp_printer.h"
#include "link/capture.h"
#include "output/copy_display.h"
#include "output/printer.h"
#include "output_fixture.h"
#include "platform/host/notice.h"
#include "platform/host/options.h"
#include "platform/host/printer.h"
#include "platform/host/printer_cups.h"
#include "platform/pc.h"
#include "print_streams.h"
#include "ui/kbd.h"
#include "ui/window.h"

namespace {

std::vector<std::string> notices;
LcdImage picture;

int cleared = 0;  // times the notice row was cleared

// The lopsided picture, whose rows and columns all differ, notices kept for the test, and a
// spool of the test's own.
void load_picture(const std::string& state_home) {
  picture = lopsided();
  notices.clear();
  cleared = 0;
  host_notice_show_with([](const char* line) {
    if (line[0])
      notices.push_back(line);
    else
      ++cleared;
    return true;
  });
  mkdir(state_home.c_str(), 0700);
  setenv("XDG_STATE_HOME", state_home.c_str(), 1);
}

// LPT1 bound to lpt1, once the worker has had the destination's first answer.
int bind_lpt1(const std::string& lpt1) {
  MachineOptions opts{};
  opts.lpt1 = lpt1.c_str();
  const int r = host_printer_boot(opts);
  host_printer_cups_settle();
  return r;
}

[[maybe_unused]] std::string spool_folder() { return std::string(std::getenv("XDG_STATE_HOME")) + "/dorvas/spool"; }

// One whole print of the picture through LPT1 as it is bound now.
void print(int16_t kind, int16_t type) {
  lcd_image = picture;
  settings.printer_type = type;
  ASSERT_EQ(prn_picture(kind, type), 0) << testing::PrintToString(notices);
}

class PrinterCups : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    load_picture(server.root() + "/state");
  }
  void TearDown() override {
    bind_lpt1("none");
    pc_run_stop_steps();
    host_notice_show_with(nullptr);
  }
  // The jobs the server has had since `before` (a list of ids it gave earlier).
  std::vector<int> new_jobs(const std::vector<int>& before) const {
    std::vector<int> ids;
    for (int id : server.jobs())
      if (std::find(before.begin(), before.end(), id) == before.end()) ids.push_back(id);
    return ids;
  }

  CupsServer server;
};

TEST_F(PrinterCups, RawPrintsArriveAsTheFileFormWritesThemOneJobPerPrint) {
  ASSERT_TRUE(server.add_queue("raw"));
  ASSERT_EQ(CupsServer::admin("lpadmin -d raw"), 0);
  const std::string file = server.root() + "/LPT1.PRN";
  int n = 0;
  for (const BlankPrint& c : blank_prints) {
    SCOPED_TRACE(c.name);
    // The file form: two prints three seconds apart.
    std::remove(file.c_str());
    boot_for_print(c.printer_type);
    ASSERT_EQ(bind_lpt1(file), 0);
    // A file takes each print once it is over: here when the binding closes.
    print(c.kind, c.printer_type);
    ASSERT_EQ(bind_lpt1(file), 0);
    const size_t first = get_file(file).size();
    sim_run_until(pc_now_ns() + 3 * sim_s);
    print(c.kind, c.printer_type);
    ASSERT_EQ(bind_lpt1("none"), 0);
    const std::string stream = get_file(file);

    // The same through the queue (by name, or as the default destination), the second print
    // followed at once by the machine's stop.
    const std::vector<int> before = server.jobs();
    boot_for_print(c.printer_type);
    ASSERT_EQ(bind_lpt1(n++ % 2 ? "cups-raw" : "cups-raw:raw"), 0);
    print(c.kind, c.printer_type);
    sim_run_until(pc_now_ns() + 3 * sim_s);
    print(c.kind, c.printer_type);
    pc_run_stop_steps();
    const std::vector<int> jobs = new_jobs(before);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(server.kept_job(jobs[0]), stream.substr(0, first));
    EXPECT_EQ(server.kept_job(jobs[1]), stream.substr(first));
  }
  EXPECT_TRUE(notices.empty());
}

// A PNG as read back: its size, its pitch and its pixels (true = ink).
struct Png {
  unsigned width = 0, height = 0;
  double dpi_x = 0, dpi_y = 0;
  std::vector<std::vector<bool>> ink;
};

bool read_png(const std::string& bytes, Png* out) {
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Reader {
    const std::string* bytes;
    size_t at;
  } reader{&bytes, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep data, size_t size) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    if (r->at + size > r->bytes->size()) png_error(p, "short");
    std::memcpy(data, r->bytes->data() + r->at, size);
    r->at += size;
  });
  png_read_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->dpi_x = png_get_x_pixels_per_meter(png, info) * 0.0254;
  out->dpi_y = png_get_y_pixels_per_meter(png, info) * 0.0254;
  png_set_expand_gray_1_2_4_to_8(png);
  png_read_update_info(png, info);
  std::vector<uint8_t> row(png_get_rowbytes(png, info));
  for (unsigned y = 0; y < out->height; ++y) {
    png_read_row(png, row.data(), nullptr);
    std::vector<bool> r(out->width);
    for (unsigned x = 0; x < out->width; ++x) r[x] = row[x] < 0x80;
    out->ink.push_back(r);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Black in the framed picture (80 x 56, frame from pixel 6 to 73 and row 2 to 53), as the
// printer draws it from the LCD picture.
bool framed_black(const uint8_t* lcd, int row, int col) {
  if (row == 2 || row == 53) return col >= 6 && col <= 73;
  if (row < 2 || row > 53 || col < 6 || col > 73) return false;
  if (col == 6 || col == 73) return true;
  if (row < 4 || row > 51 || col < 8 || col > 71) return false;
  return lcd[(row - 4) * 8 + (col - 8) / 8] & (0x80 >> ((col - 8) % 8));
}

TEST_F(PrinterCups, DriverQueueGetsOnePageImageOfThePrintsSizeOnPaper) {
  ASSERT_TRUE(server.add_queue("laser", "drv:///sample.drv/generpcl.ppd"));
  // The page is the print's ink, the frame's outer edges: 68 x 52 pixels of the framed
  // picture, each pixel as many of the printer's dots as the kind gives it.
  struct Case {
    const char* name;
    int16_t kind, type;
    double width_in, height_in;  // 68 and 52 pixels at the printer's dot pitch
    unsigned dpi;
  };
  const Case cases[] = {
      {"Epson small", 0, 0, 68 * 3 / 120.0, 52 * 2 / 72.0, 360},
      {"Epson large", 1, 0, 68 * 6 / 120.0, 52 * 4 / 72.0, 360},
      {"LaserJet small", 0, 1, 68 * 2 / 75.0, 52 * 2 / 75.0, 75},
      {"LaserJet large", 1, 1, 68 * 4 / 75.0, 52 * 4 / 75.0, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> before = server.jobs();
    boot_for_print(c.type);
    ASSERT_EQ(bind_lpt1("cups:laser"), 0);
    print(c.kind, c.type);
    pc_run_stop_steps();
    const std::vector<int> jobs = new_jobs(before);
    ASSERT_EQ(jobs.size(), 1u);
    char doc[32];
    std::snprintf(doc, sizeof doc, "/d%05d-001", jobs[0]);
    Png png;
    ASSERT_TRUE(read_png(get_file(server.spool() + doc), &png)) << "the job's document is no PNG";
    EXPECT_NEAR(png.dpi_x, c.dpi, 0.01);
    EXPECT_NEAR(png.dpi_y, c.dpi, 0.01);
    EXPECT_NEAR(png.width / png.dpi_x, c.width_in, 0.001);
    EXPECT_NEAR(png.height / png.dpi_y, c.height_in, 0.001);
    int wrong = 0;
    for (unsigned y = 0; y < png.height; ++y)
      for (unsigned x = 0; x < png.width; ++x)
        wrong += png.ink[y][x] != framed_black(picture.bytes, 2 + static_cast<int>(y * 52 / png.height),
                                               6 + static_cast<int>(x * 68 / png.width));
    EXPECT_EQ(wrong, 0);
    // Through the queue's driver to its device: a LaserJet page (PCL opens with a reset).
    EXPECT_EQ(server.final_state(jobs[0]), IPP_JSTATE_COMPLETED);
    EXPECT_EQ(server.kept_job(jobs[0]).substr(0, 2), "\x1b" "E");
  }
  EXPECT_TRUE(notices.empty());
}

// Copy Display's status list, client row r, as copy_display_test reads it.
std::string list_line(int r) {
  const Window* w = shell_windows.status_list;
  std::string s;
  for (int c = 0; c < w->client_cols; ++c) s += static_cast<char>(w->client_origin[r * w->width + c] & 0xFF);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

std::function<void()> fix_step;
// Runs fix_step, then waits for the worker to see its effect.
void fix_and_settle(void*) {
  fix_step();
  host_printer_cups_settle();
}

TEST_F(PrinterCups, AQueueThatCannotPrintBringsThePrinterBoxAndRetryPrintsOnceFixed) {
  CupsServer* s = &server;
  struct Case {
    const char* name;
    std::function<void()> make_fault, fix;
    std::string notice;  // how the one notice goes on after "LPT1 cups-raw:q: "
  };
  const Case cases[] = {
      {"no such queue", [] {}, [s] { s->add_queue("q"); }, "The printer or class does not exist."},
      {"stopped", [] { CupsServer::admin("cupsdisable -r 'Out of toner' q"); },
       [] { CupsServer::admin("cupsenable q"); }, "stopped: Out of toner"},
      {"rejecting jobs", [] { CupsServer::admin("cupsreject -r 'Closed for service' q"); },
       [] { CupsServer::admin("cupsaccept q"); }, "not accepting jobs: Closed for service"},
      {"no server", [s] { s->stop(); }, [s] { s->start_again(); },
       "the CUPS server at " + server.socket() + " does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CupsServer::admin("lpadmin -x q");
    if (std::string(c.name) != "no such queue") {
      ASSERT_TRUE(server.add_queue("q"));
    }
    const std::vector<int> before = server.jobs();
    c.make_fault();
    notices.clear();
    cleared = 0;

    // Copy Display as the program runs it, the calculator on COM1, a small LaserJet print.
    copy_display_boot(picture.bytes);
    ASSERT_EQ(bind_lpt1("cups-raw:q"), 0);

    // The box is up after S and C; the user fixes the queue and presses a key (Retry).
    ScreenShot box;
    const uint64_t t = keys({'s', 'c'});
    screen_shot_at(t + 600 * sim_ms, &box);
    fix_step = c.fix;
    const int fix_timer = pc_timer_new(fix_and_settle, nullptr);
    pc_timer_arm(fix_timer, t + 650 * sim_ms);
    keys_from(t + 700 * sim_ms, {' '});
    keys_from(t + 8 * sim_s, {key_escape});
    EXPECT_EQ(copy_display(), 0);
    ASSERT_TRUE(box.taken);
    EXPECT_EQ(box.rows[15].substr(22, 21), "Printer is not ready.");
    EXPECT_EQ(list_line(0), "    COPYDISP SMALL   Done");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].rfind("LPT1 cups-raw:q: " + c.notice, 0), 0u) << notices[0];
    EXPECT_EQ(cleared, 1);  // the notice goes once the queue prints again

    pc_run_stop_steps();
    const std::vector<int> jobs = new_jobs(before);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(server.kept_job(jobs[0]).substr(0, 4), "\x1b" "E\r\n");
  }
}

// A PWG raster document's first page: its resolution, the sheet in points, the box around
// its ink in pixels, and how many pages it holds.
struct PwgPage {
  unsigned dpi_x = 0, dpi_y = 0, width_pt = 0, height_pt = 0;
  unsigned ink_width = 0, ink_height = 0;
  int pages = 0;
};

bool read_pwg(const std::string& path, PwgPage* out) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t h;
  while (r && cupsRasterReadHeader2(r, &h)) {
    if (out->pages++ > 0) {
      std::vector<uint8_t> skip(h.cupsBytesPerLine);
      for (unsigned y = 0; y < h.cupsHeight; ++y) cupsRasterReadPixels(r, skip.data(), h.cupsBytesPerLine);
      continue;
    }
    out->dpi_x = h.HWResolution[0];
    out->dpi_y = h.HWResolution[1];
    out->width_pt = h.PageSize[0];
    out->height_pt = h.PageSize[1];
    unsigned left = h.cupsWidth, right = 0, top = h.cupsHeight, bottom = 0;
    std::vector<uint8_t> line(h.cupsBytesPerLine);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine);
      for (unsigned x = 0; x < h.cupsWidth; ++x) {
        const bool ink = h.cupsBitsPerPixel == 1 ? (line[x / 8] & (0x80 >> (x % 8))) != 0
                                                 : line[x * (h.cupsBitsPerPixel / 8)] < 0x80;
        if (!ink) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    if (right >= left) {
      out->ink_width = right - left + 1;
      out->ink_height = bottom - top + 1;
    }
  }
  if (r) cupsRasterClose(r);
  close(fd);
  return out->pages > 0;
}

TEST(PrinterIpp, EachPrintIsOneJobInAFormatThePrinterListsOfThePrintsSize) {
  struct Offer {
    const char* name;
    const char* formats;  // what the printer lists as supported
    const char* scheme;
    bool png;             // the document is PNG (else PWG raster)
  };
  const Offer offers[] = {
      {"PWG raster only", "image/pwg-raster", "ipp", false},
      {"PNG and JPEG too, over TLS", "image/jpeg,image/png,image/pwg-raster", "ipps", true},
  };
  // A large LaserJet print, then three seconds later a small Epson print.
  struct Print {
    int16_t kind, type;
    double width_in, height_in;
  };
  const Print prints[] = {{1, 1, 68 * 4 / 75.0, 52 * 4 / 75.0}, {0, 0, 68 * 3 / 120.0, 52 * 2 / 72.0}};
  for (const Offer& o : offers) {
    SCOPED_TRACE(o.name);
    IppPrinter printer;
    std::string why;
    ASSERT_TRUE(printer.start(o.formats, DNSSD_STAND_IN, &why)) << why;
    load_picture(printer.root() + "/state");
    boot_for_print(1);
    ASSERT_EQ(bind_lpt1(printer.uri(o.scheme)), 0);
    print(prints[0].kind, prints[0].type);
    sim_run_until(pc_now_ns() + 3 * sim_s);
    print(prints[1].kind, prints[1].type);
    pc_run_stop_steps();
    ASSERT_TRUE(poll_until([&] { return printer.documents().size() >= 2; }));
    const std::vector<std::string> docs = printer.documents();
    ASSERT_EQ(docs.size(), 2u) << testing::PrintToString(docs);
    for (size_t i = 0; i < 2; ++i) {
      const Print& p = prints[i];
      if (o.png) {
        Png png;
        ASSERT_TRUE(read_png(get_file(docs[i]), &png)) << docs[i];
        EXPECT_NEAR(png.width / png.dpi_x, p.width_in, 0.001);
        EXPECT_NEAR(png.height / png.dpi_y, p.height_in, 0.001);
      } else {
        PwgPage page;
        ASSERT_TRUE(read_pwg(docs[i], &page)) << docs[i];
        EXPECT_EQ(page.pages, 1);
        EXPECT_EQ(page.width_pt, 612u);  // the printer's default media: Letter
        EXPECT_EQ(page.height_pt, 792u);
        // Its finest resolution up to 600 dpi; the ink within a pixel of the print's size.
        EXPECT_EQ(page.dpi_x, 600u);
        EXPECT_NEAR(page.ink_width / static_cast<double>(page.dpi_x), p.width_in, 1.0 / 600);
        EXPECT_NEAR(page.ink_height / static_cast<double>(page.dpi_y), p.height_in, 1.0 / 600);
      }
    }
    EXPECT_TRUE(notices.empty()) << testing::PrintToString(notices);
    bind_lpt1("none");
  }
}

}  // namespace
