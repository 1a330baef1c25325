// Prints through a private CUPS server (tests/cups_server.h) and a private IPP Everywhere
// printer (tests/ipp_printer.h) on the sim's clock: raw prints arrive byte for byte as the
// file form writes them, one job per print; a driver queue gets one page image of the print's
// size on paper; a queue that cannot print brings up the printer box with the server's
// reason, and Retry prints once it is fixed; the IPP printer gets one job per print in a
// format it lists, of the print's size.
#include <cups/raster.h>
#include <fcntl.h>
#include <png.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cups_server.h"
#include "fixtures.h"
#include "ipp_printer.h"
#include "ipp_stand_in.h"
#include "link/capture.h"
#include "output/copy_display.h"
#include "output/printer.h"
#include "output_fixture.h"
#include "platform/bios_printer.h"
#include "platform/host/host.h"
#include "platform/host/machine/options.h"
#include "platform/host/notice.h"
#include "platform/host/printer/printer.h"
#include "platform/host/printer/printer_cups.h"
#include "platform/host/printer/printer_cups_spool.h"
#include "platform/pc.h"
#include "print_streams.h"
#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "ui/kbd.h"
#include "ui/window.h"

namespace {

std::vector<std::string> notices;
LcdImage picture;

int cleared = 0;  // times the notice row was cleared

// The lopsided picture, whose rows and columns all differ, notices kept for the test, and a
// spool of the test's own.
void load_picture(const std::string& state_home) {
  picture = lopsided_picture<LcdImage>();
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

std::string spool_folder() { return std::string(std::getenv("XDG_STATE_HOME")) + "/dorvas/spool"; }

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
    ASSERT_EQ(server.start(&why), 0) << why;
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
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
    return false;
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
    EXPECT_EQ(server.kept_job(jobs[0]).substr(0, 2),
              "\x1b"
              "E");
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
    EXPECT_EQ(server.kept_job(jobs[0]).substr(0, 4),
              "\x1b"
              "E\r\n");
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
    bool png;  // the document is PNG (else PWG raster)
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
    ASSERT_EQ(printer.start(o.formats, DNSSD_STAND_IN, &why), 0) << why;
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

// Copy Display of the small LaserJet print, the calculator on COM1, with the keys given
// (from S and C on); when_done runs (once) at the first moment the list says Done. The real
// time the whole run took.
std::function<void()> at_done;
int done_timer = -1;
void watch_for_done(void*) {
  if (list_line(0) == "    COPYDISP SMALL   Done") {
    if (at_done) std::exchange(at_done, nullptr)();
    return;
  }
  pc_timer_arm(done_timer, pc_now_ns() + 10 * sim_ms);
}

std::chrono::milliseconds copy_display_run(std::initializer_list<std::pair<uint64_t, uint16_t>> later_keys) {
  const auto start = std::chrono::steady_clock::now();
  const uint64_t t = keys({'s', 'c'});
  for (const auto& [after_ns, key] : later_keys) keys_from(t + after_ns, {key});
  done_timer = pc_timer_new(watch_for_done, nullptr);
  pc_timer_arm(done_timer, t);
  EXPECT_EQ(copy_display(), 0);
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

bool noticed(const std::string& text) {
  return std::any_of(notices.begin(), notices.end(),
                     [&](const std::string& n) { return n.find(text) != std::string::npos; });
}

TEST_F(PrinterCups, APrintLostAfterDoneIsNamedAndSentAgainOnceTheServerAnswers) {
  ASSERT_TRUE(server.add_queue("raw"));
  const std::vector<int> before = server.jobs();
  copy_display_boot(picture.bytes);
  ASSERT_EQ(bind_lpt1("cups-raw:raw"), 0);
  // cupsd is killed the moment the list says Done, before the print's job could go out.
  CupsServer* s = &server;
  at_done = [s] { s->stop(); };
  copy_display_run({{3 * sim_s, key_escape}});
  EXPECT_EQ(list_line(0), "    COPYDISP SMALL   Done");
  ASSERT_TRUE(host_printer_cups_settle());
  const std::vector<std::string> waiting = listing(spool_folder());
  ASSERT_EQ(waiting.size(), 1u);
  const std::string job_name = waiting[0].substr(0, waiting[0].size() - 4);
  EXPECT_TRUE(noticed("LPT1 cups-raw:raw: print " + job_name +
                      " did not reach the server: the CUPS server at " + server.socket() +
                      " does not answer"))
      << testing::PrintToString(notices);
  EXPECT_FALSE(noticed("Success"));

  // The server is back: the print goes, once, whole, and its file with it.
  ASSERT_TRUE(server.start_again());
  EXPECT_TRUE(poll_until([&] {
    host_printer_cups_settle();
    return !new_jobs(before).empty();
  }));
  const std::vector<int> jobs = new_jobs(before);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(server.kept_job(jobs[0]) == fixture("lopsided_laserjet_small.prn"));
  EXPECT_TRUE(noticed("LPT1 cups-raw:raw: print " + job_name + " reached the server at last (job " +
                      std::to_string(jobs[0]) + ")"))
      << testing::PrintToString(notices);
  EXPECT_TRUE(listing(spool_folder()).empty());
  pc_run_stop_steps();
  EXPECT_EQ(new_jobs(before).size(), 1u);
}

// A spool file that waits when the program starts, whatever LPT1 is now: it goes to its own
// destination, unless its job is on the server already or another running copy holds it.
TEST_F(PrinterCups, PrintsLeftInTheSpoolGoAtTheNextStartToTheirOwnDestinationOnce) {
  ASSERT_TRUE(server.add_queue("raw"));
  const std::string bytes =
      "\x1b"
      "Ea print of an earlier run\f";
  struct Case {
    const char* name;
    bool on_server;  // a job of its name reached the server before the run ended
    bool held;       // another running copy holds its lock
    size_t new_jobs;
    const char* notice;  // after "LPT1 cups-raw:raw: print NAME "
  };
  const Case cases[] = {
      {"left by an earlier run", false, false, 1, "reached the server at last (job "},
      {"on the server already", true, false, 1, "was on the server already"},
      {"held by another copy", false, true, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    SpooledPrint print{.path = "",
                       .destination = "cups-raw:raw",
                       .server = server.socket(),
                       .port = ippPort(),
                       .job_name = spool_job_name(),
                       .bytes = std::vector<uint8_t>(bytes.begin(), bytes.end())};
    std::string why;
    ASSERT_EQ(spool_write(&print, &why), 0) << why;
    const std::vector<int> before = server.jobs();
    if (c.on_server) {
      const std::string file = server.root() + "/earlier.prn";
      put_file(file, bytes);
      ASSERT_EQ(CupsServer::admin("lp -d raw -t " + print.job_name + " " + file), 0);
      ASSERT_TRUE(poll_until([&] { return !new_jobs(before).empty(); }));
    }
    const int lock = c.held ? open(print.path.c_str(), O_RDONLY) : -1;
    if (c.held) {
      ASSERT_EQ(flock(lock, LOCK_EX), 0);
    }

    boot_for_print(1);
    ASSERT_EQ(bind_lpt1(server.root() + "/LPT1.PRN"), 0);  // a file now
    ASSERT_TRUE(poll_until([&] {
      host_printer_cups_settle();
      return c.held || !host_exists(print.path);
    }));
    const std::vector<int> jobs = new_jobs(before);
    ASSERT_EQ(jobs.size(), c.new_jobs);
    if (!c.on_server && !c.held) {
      EXPECT_EQ(server.kept_job(jobs[0]), bytes);
    }
    if (c.notice) {
      EXPECT_TRUE(noticed("LPT1 cups-raw:raw: print " + print.job_name + " " + c.notice))
          << testing::PrintToString(notices);
    }
    if (c.held) {
      EXPECT_TRUE(host_exists(print.path));
      close(lock);  // the other copy ended without sending it: this one does
      ASSERT_TRUE(poll_until([&] {
        host_printer_cups_settle();
        return !host_exists(print.path);
      }));
      EXPECT_EQ(new_jobs(before).size(), 1u);
    }
  }
}

// Stand-in IPP peers that fail: the machine never waits on them (the status reads at once,
// a print goes through the port at once), the reason is in words of the system's or ours,
// never "Success", a print is kept until the printer takes it, and the stop keeps its deadline.
struct FaultyPeer {
  PeerMode mode;
  const char* reason;  // what the notice says after "LPT1 ipp://...: "
  uint8_t status;      // the BIOS's status once the printer was asked
};

void check_faulty_peer(const FaultyPeer& c) {
  IppStandIn peer(c.mode);
  const HostTempDir temp("dorvas-spool");
  const std::string& home = temp.path;
  ASSERT_FALSE(home.empty());
  load_picture(home);
  boot_for_print(1);
  ASSERT_EQ(bind_lpt1(peer.uri()), 0);
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(bios_printer_status(0), c.status);
  print(0, 1);  // handed over whatever the status says, as after Retry in the printer box
  sim_run_until(pc_now_ns() + 2 * sim_s);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(200));
  ASSERT_TRUE(host_printer_cups_settle(30000));  // a trickling peer's question takes its 6 s
  EXPECT_TRUE(noticed("LPT1 " + peer.uri() + ": " + c.reason)) << testing::PrintToString(notices);
  EXPECT_FALSE(noticed("Success")) << testing::PrintToString(notices);
  ASSERT_EQ(listing(home + "/dorvas/spool").size(), 1u);

  // Once the printer answers as it should, the print goes; when a try may have reached it,
  // the printer is asked first whether it has the job already.
  peer.set_mode(PeerMode::good);
  EXPECT_TRUE(poll_until([&] {
    host_printer_cups_settle();
    return peer.documents() == 1;
  }));
  const std::vector<int> ops = peer.operations();
  ASSERT_GE(ops.size(), 2u);
  if (c.mode == PeerMode::cut) {
    EXPECT_EQ(ops[ops.size() - 2], IPP_OP_GET_JOBS) << testing::PrintToString(ops);
    EXPECT_TRUE(noticed("reached the server at last (job 7)")) << testing::PrintToString(notices);
  }
  EXPECT_EQ(ops.back(), IPP_OP_PRINT_JOB);
  EXPECT_TRUE(listing(home + "/dorvas/spool").empty());

  // The fault again with a print open: the stop keeps its deadline.
  peer.set_mode(c.mode);
  print(0, 1);
  const auto stop_begun = std::chrono::steady_clock::now();
  pc_run_stop_steps();
  EXPECT_LT(std::chrono::steady_clock::now() - stop_begun, std::chrono::seconds(host_stop_deadline_s));
  bind_lpt1("none");
}

TEST(PrinterIpp, ASilentPrinterNeverHoldsTheMachineAndLosesNoPrint) {
  check_faulty_peer({.mode = PeerMode::silent, .reason = "Connection timed out", .status = 0x88});
}
TEST(PrinterIpp, APrinterAnsweringAByteEveryTwoSecondsNeverHoldsTheMachineAndLosesNoPrint) {
  check_faulty_peer({.mode = PeerMode::slow, .reason = "Connection timed out", .status = 0x88});
}
TEST(PrinterIpp, APrinterAnsweringGarbageIsNamedSoAndLosesNoPrint) {
  check_faulty_peer({.mode = PeerMode::garbage, .reason = "the answer was no IPP reply", .status = 0x88});
}
TEST(PrinterIpp, APrinterKilledInTheMiddleOfAJobLosesNoPrintAndPrintsItOnce) {
  check_faulty_peer({.mode = PeerMode::cut, .reason = "print dorvas-", .status = 0x90});
}

// A print still waiting when the machine stops is named with its spool file.
TEST(PrinterIpp, APrintStillWaitingAtTheStopIsNamedWithItsSpoolFile) {
  IppStandIn peer(PeerMode::cut);
  const HostTempDir temp("dorvas-spool");
  const std::string& home = temp.path;
  ASSERT_FALSE(home.empty());
  load_picture(home);
  boot_for_print(1);
  ASSERT_EQ(bind_lpt1(peer.uri()), 0);
  print(0, 1);
  pc_run_stop_steps();
  const std::vector<std::string> waiting = listing(home + "/dorvas/spool");
  ASSERT_EQ(waiting.size(), 1u);
  const std::string path = home + "/dorvas/spool/" + waiting[0];
  EXPECT_TRUE(noticed("LPT1 " + peer.uri() + ": print " + waiting[0].substr(0, waiting[0].size() - 4) +
                      " is not sent yet; it waits in " + path +
                      " for the next start (delete the file to drop it)"))
      << testing::PrintToString(notices);
  bind_lpt1("none");
}

// A page as a printer would put it on paper: ink or not at each dot.
struct Bitmap {
  int width = 0, height = 0;
  double dpi = 0;
  std::vector<std::vector<bool>> ink;
};

// The page Ghostscript draws from a PostScript job at 300 dpi (the pbm device).
bool render_postscript(const std::string& ps, const std::string& folder, Bitmap* out) {
  const std::string in = folder + "/page.ps", pbm = folder + "/page.pbm";
  put_file(in, ps);
  if (std::system(("gs -q -dSAFER -dNOPAUSE -dBATCH -r300 -sDEVICE=pbmraw -sOutputFile=" + pbm + " " + in +
                   " >/dev/null 2>&1")
                      .c_str()) != 0)
    return false;
  std::string p = get_file(pbm);
  for (size_t hash; (hash = p.find('#')) != std::string::npos && hash < 64;)  // Ghostscript's comment
    p.erase(hash, p.find('\n', hash) - hash);
  int w = 0, h = 0, used = 0;
  if (std::sscanf(p.c_str(), "P4 %d %d%n", &w, &h, &used) != 2) return false;
  const size_t stride = (static_cast<size_t>(w) + 7) / 8, at = static_cast<size_t>(used) + 1;
  if (p.size() < at + stride * static_cast<size_t>(h)) return false;
  *out = {.width = w, .height = h, .dpi = 300, .ink = {}};
  for (int y = 0; y < h; ++y) {
    std::vector<bool> row(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(p[at + y * stride + x / 8]) & (0x80 >> (x % 8));
    out->ink.push_back(row);
  }
  return true;
}

// The raster of a PCL job as a LaserJet prints it: rows of ESC*b#W at ESC*t#R dots an inch,
// uncompressed or TIFF (mode 2).
bool render_pcl(const std::string& pcl, Bitmap* out) {
  *out = {};
  int mode = 0;
  for (size_t i = 0; i + 1 < pcl.size();) {
    if (pcl[i] != '\x1b') {
      ++i;
      continue;
    }
    const char group = pcl[i + 1];
    size_t j = i + 2;
    const char kind = j < pcl.size() ? pcl[j++] : 0;
    const size_t digits = j;
    while (j < pcl.size() && (std::isdigit(static_cast<unsigned char>(pcl[j])) || pcl[j] == '-')) ++j;
    if (j >= pcl.size() || group == 'E') {
      i = group == 'E' ? i + 2 : j;
      continue;
    }
    const long n = std::atol(pcl.substr(digits, j - digits).c_str());
    const char end = pcl[j];
    i = j + 1;
    if (group == '*' && kind == 't' && end == 'R') out->dpi = n;
    if (group == '*' && kind == 'b' && end == 'M') mode = static_cast<int>(n);
    if (group == '*' && kind == 'b' && end == 'W') {
      if (i + n > pcl.size() || (mode != 0 && mode != 2)) return false;
      std::string bytes;
      for (size_t k = i; k < i + n;) {  // TIFF: a count byte, then a run or literal bytes
        if (mode == 0) {
          bytes = pcl.substr(i, n);
          break;
        }
        const int c = static_cast<int8_t>(pcl[k++]);
        if (c >= 0) {
          bytes += pcl.substr(k, c + 1);
          k += c + 1;
        } else if (c != -128) {
          bytes += std::string(1 - c, pcl[k++]);
        }
      }
      std::vector<bool> row(bytes.size() * 8);
      for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<uint8_t>(bytes[x / 8]) & (0x80 >> (x % 8));
      out->width = std::max(out->width, static_cast<int>(row.size()));
      out->ink.push_back(row);
      i += n;
    }
  }
  for (std::vector<bool>& row : out->ink) row.resize(out->width);
  out->height = static_cast<int>(out->ink.size());
  return out->dpi > 0 && out->height > 0;
}

// The box around the page's ink, in inches, and how many of the framed picture's 68 x 52
// pixels, read at their centres within that box, differ from the picture: none when the
// picture is upright, many when it is turned or mirrored.
struct InkFound {
  double width_in = 0, height_in = 0;
  int wrong = 68 * 52;
};

InkFound ink_of(const Bitmap& page) {
  int left = page.width, right = -1, top = page.height, bottom = -1;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.ink[y][x]) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  InkFound found;
  if (right < 0) return found;
  const int w = right - left + 1, h = bottom - top + 1;
  found.width_in = w / page.dpi;
  found.height_in = h / page.dpi;
  found.wrong = 0;
  for (int row = 2; row <= 53; ++row)
    for (int col = 6; col <= 73; ++col) {
      const int x = left + static_cast<int>((col - 6 + 0.5) * w / 68),
                y = top + static_cast<int>((row - 2 + 0.5) * h / 52);
      found.wrong += page.ink[y][x] != framed_black(picture.bytes, row, col);
    }
  return found;
}

// Ghostscript's bbox device on a PostScript job: the ink's width and height in inches.
bool bbox_of(const std::string& ps, const std::string& folder, double* width_in, double* height_in) {
  const std::string in = folder + "/page.ps";
  put_file(in, ps);
  FILE* gs = popen(("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox " + in + " 2>&1").c_str(), "r");
  if (!gs) return false;
  char line[256];
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool found = false;
  while (std::fgets(line, sizeof line, gs))
    if (std::sscanf(line, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &x0, &y0, &x1, &y1) == 4) found = true;
  pclose(gs);
  *width_in = (x1 - x0) / 72;
  *height_in = (y1 - y0) / 72;
  return found;
}

// cups: on queues with CUPS's stock drivers and the real filters: the picture comes out on
// paper upright and at its true size (a small Epson print: 68 x 52 pixels of 3/120 by 2/72
// of an inch, 1.70 x 1.44 in).
TEST_F(PrinterCups, StockDriversPrintThePictureUprightAtItsTrueSize) {
  struct Case {
    const char* name;
    const char* model;
    bool postscript;  // else PCL
  };
  const Case cases[] = {
      {"generic PostScript", "drv:///sample.drv/generic.ppd", true},
      {"HP LaserJet PCL", "drv:///sample.drv/laserjet.ppd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CupsServer::admin("lpadmin -x q");
    ASSERT_TRUE(server.add_queue("q", c.model));
    const std::vector<int> before = server.jobs();
    boot_for_print(0);
    ASSERT_EQ(bind_lpt1("cups:q"), 0);
    print(0, 0);
    pc_run_stop_steps();
    const std::vector<int> jobs = new_jobs(before);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(server.final_state(jobs[0]), IPP_JSTATE_COMPLETED);
    const std::string printed = server.kept_job(jobs[0]);
    Bitmap page;
    if (c.postscript) {
      double width_in = 0, height_in = 0;
      ASSERT_TRUE(bbox_of(printed, server.root(), &width_in, &height_in));
      EXPECT_NEAR(width_in, 1.70, 0.01);
      EXPECT_NEAR(height_in, 1.44, 0.01);
      ASSERT_TRUE(render_postscript(printed, server.root(), &page));
    } else {
      ASSERT_TRUE(render_pcl(printed, &page));
    }
    const InkFound ink = ink_of(page);
    EXPECT_NEAR(ink.width_in, 1.70, 0.01);
    EXPECT_NEAR(ink.height_in, 1.44, 0.01);
    EXPECT_EQ(ink.wrong, 0);
  }
  EXPECT_TRUE(notices.empty()) << testing::PrintToString(notices);
}

}  // namespace
