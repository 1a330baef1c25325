// The four outputs end to end: the built dorvas in an 80x25 tmux terminal against rz31sim on
// a pty, keys typed one at a time as a user types them, and the results read by other
// programs: libtiff's tools for the TIFF, Ghostscript for the EPS, the print file through
// --lpt1 against the hand-made stream. The picture is the lopsided fixture, whose rows and
// columns all differ, so a flip, a mirror or a transposition cannot pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cups_server.h"
#include "fixtures.h"
#include "host_files.h"
#include "ipp_stand_in.h"
#include "rz31sim_spawn.h"
#include "tmux_session.h"

namespace {

std::string fixture(const std::string& path) { return test_data(path); }

bool lcd_dark(const std::string& picture, int x, int y) {
  return picture[static_cast<size_t>(y * 8 + x / 8)] & (0x80 >> (x % 8));
}

// Runs a command line through sh; its exit status, standard output and standard error.
struct Shell {
  int code;
  std::string out, err;
};
Shell sh(const std::string& dir, const std::string& command) {
  const std::string out = dir + "/.sh-out", err = dir + "/.sh-err";
  const int status =
      std::system((command + " >" + TmuxSession::quote(out) + " 2>" + TmuxSession::quote(err)).c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, get_file(out), get_file(err)};
}

// The characters of a pane line from the first frame piece on, frame pieces counted as one
// column each (they arrive as three bytes of UTF-8).
std::string columns_after_frame(const std::string& line) {
  const size_t at = line.find("\u2551");  // ║
  if (at == std::string::npos) return "";
  return line.substr(at + 3);
}

class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.empty());
    work = root + "/work";
    mkdir(work.c_str(), 0777);
    mkdir((root + "/.tmux").c_str(), 0700);
    picture = lopsided_bytes();
    ASSERT_EQ(picture.size(), 384u);
    calc = rz31sim_start(RZ31SIM, lopsided_p4.c_str(), "none", "9600");
    ASSERT_FALSE(calc.pty.empty());
  }
  void TearDown() override {
    term.reset();
    rz31sim_stop(&calc);
  }

  // dorvas on the calculator's pty, printing into print.out (or lpt1), with the program's
  // switches.
  void start(const std::string& switches, const std::string& before = "", const std::string& lpt1 = "") {
    term = std::make_unique<TmuxSession>(root + "/.tmux");
    const std::string line =
        before + TmuxSession::quote(DORVAS_BIN) + " --com1 " + TmuxSession::quote(calc.pty) + " --lpt1 " +
        TmuxSession::quote(lpt1.empty() ? root + "/print.out" : lpt1) + " --program-file none " + switches;
    ASSERT_TRUE(term->start(line, work));
    ASSERT_TRUE(term->wait_for("F10-Exit")) << term->screen();
  }

  std::vector<std::string> rows() {
    std::vector<std::string> r;
    std::stringstream s(term->screen());
    for (std::string l; std::getline(s, l);) r.push_back(l);
    return r;
  }

  // Opens Copy Display and chooses an output by its letter; back once the status list is up.
  void choose(const char* letter, const char* bar_text) {
    for (int i = 0; i < 20 && !term->wait_for(" to EPS File ", 500); ++i) term->keys("c", true);
    term->keys(letter, true);
    ASSERT_TRUE(term->wait_for(bar_text)) << term->screen();
    ASSERT_TRUE(term->wait_for("Name     Type    Status")) << term->screen();
  }

  // C at the Copy Display prompt, and again only if list row n stayed empty for three seconds:
  // a key typed just before the prompt flushes typed-ahead keys is lost, as on the PC.
  void copy(int n) {
    for (int i = 0; i < 5; ++i) {
      term->keys("c", true);
      const bool begun = poll_rows(
          [&](const std::vector<std::string>& r) {
            return static_cast<int>(r.size()) > 7 + n &&
                   columns_after_frame(r[7 + n]).substr(4, 8) == "COPYDISP";
          },
          3000);
      if (begun) return;
    }
    FAIL() << term->screen();
  }

  // Types a file name into the name box one key at a time, each once the field shows the last.
  void type_name(const std::string& name) {
    ASSERT_TRUE(term->wait_for("Please enter the filename")) << term->screen();
    std::string shown;
    for (char c : name) {
      term->keys(std::string(1, c), true);
      shown += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const bool ok = poll_rows([&](const std::vector<std::string>& r) {
        return r.size() > 19 && columns_after_frame(r[19]).substr(9, shown.size()) == shown;
      });
      ASSERT_TRUE(ok) << shown << "\n" << term->screen();
    }
    term->keys("Enter");
  }

  // The status on list row n once it is final (not the progress word), trailing blanks cut.
  std::string final_status(int n) {
    std::string status;
    poll_rows([&](const std::vector<std::string>& r) {
      if (static_cast<int>(r.size()) <= 7 + n) return false;
      status = columns_after_frame(r[7 + n]).substr(21, 16);
      return status.rfind("Receiving", 0) != 0 && status.rfind("Printing", 0) != 0 &&
             status.rfind("Storing", 0) != 0 && status.find_first_not_of(' ') != std::string::npos;
    });
    return status.substr(0, status.find_last_not_of(' ') + 1);
  }

  // ESC ends Copy Display (again if the pause swallowed it); Exit, Yes ends the program.
  void leave() {
    for (int i = 0; i < 20 && !term->wait_for("F3-CopyDisp", 500); ++i) term->keys("Escape");
    for (int i = 0; i < 20 && !term->wait_for(" Yes ", 500); ++i) term->keys("x", true);
    term->keys("y", true);
    EXPECT_EQ(term->wait_exit(), 0) << term->err();
  }

  template <typename F>
  bool poll_rows(F done, int timeout_ms = 10000) {
    return TmuxSession::poll(timeout_ms, [&] { return done(rows()); });
  }

  const HostTempDir temp{"dorvas-e2e"};
  const std::string root = temp.path;
  std::string work, picture;
  Rz31simChild calc;
  std::unique_ptr<TmuxSession> term;
};

TEST_F(Outputs, TiffReadsCleanlyInLibtiffAndIsThePicture) {
  start("");
  choose("t", "Copy Display to TIFF file");
  copy(0);
  type_name("lopsided");
  EXPECT_EQ(final_status(0), "Done");
  leave();
  const std::string file = work + "/LOPSIDED.TIF";
  EXPECT_EQ(get_file(file), get_file(fixture("output/fixtures/lopsided.tif")));
  for (const char* tool : {"tiffinfo", "tiffdump"}) {
    const Shell r = sh(root, std::string(tool) + " " + TmuxSession::quote(file));
    EXPECT_EQ(r.code, 0) << tool;
    EXPECT_EQ(r.err, "") << tool;  // libtiff reports every warning on standard error
    EXPECT_EQ(r.out.find("arning"), std::string::npos) << r.out;
  }
  // libtiff decodes it to RGB, one strip; the strip's bytes as tiffinfo prints them.
  const std::string rgb = root + "/rgb.tif";
  ASSERT_EQ(
      sh(root, "tiff2rgba -c none -n -r 56 " + TmuxSession::quote(file) + " " + TmuxSession::quote(rgb)).code,
      0);
  const Shell dump = sh(root, "tiffinfo -d " + TmuxSession::quote(rgb));
  ASSERT_EQ(dump.code, 0);
  std::vector<int> bytes;
  std::stringstream s(dump.out.substr(dump.out.find("Strip 0:") + 8));
  for (std::string hex; s >> hex;) bytes.push_back(std::stoi(hex, nullptr, 16));
  ASSERT_EQ(bytes.size(), 80u * 56u * 3u);
  int wrong = 0;
  for (int y = 0; y < 56; ++y)
    for (int x = 0; x < 80; ++x) {
      const bool frame =
          ((y == 2 || y == 53) && x >= 6 && x <= 73) || ((x == 6 || x == 73) && y >= 2 && y <= 53);
      const bool lcd = x >= 8 && x <= 71 && y >= 4 && y <= 51 && lcd_dark(picture, x - 8, y - 4);
      const int at = (y * 80 + x) * 3;
      const bool black = bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 0;
      const bool white = bytes[at] == 255 && bytes[at + 1] == 255 && bytes[at + 2] == 255;
      if ((frame || lcd) ? !black : !white) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

// A name pasted into the name box arrives whole: each pasted key once the program has read the
// last, as a typist would type it.
TEST_F(Outputs, APastedNameIsSavedWhole) {
  start("");
  choose("t", "Copy Display to TIFF file");
  copy(0);
  ASSERT_TRUE(term->wait_for("Please enter the filename")) << term->screen();
  term->paste("graph");
  ASSERT_TRUE(poll_rows([&](const std::vector<std::string>& r) {
    return r.size() > 19 && columns_after_frame(r[19]).substr(9, 6) == "GRAPH ";
  })) << term->screen();
  term->keys("Enter");
  EXPECT_EQ(final_status(0), "Done");
  leave();
  EXPECT_EQ(get_file(work + "/GRAPH.TIF"), get_file(fixture("output/fixtures/lopsided.tif")));
}

// The port remembered in machine.conf, named by a stable link as /dev/serial/by-id gives one:
// the capture runs without --com1.
TEST_F(Outputs, ThePortFromTheConfigurationFileByALink) {
  const std::string link = root + "/usb-RZ31_Link_Cable_0001-if00-port0";
  ASSERT_EQ(symlink(calc.pty.c_str(), link.c_str()), 0);
  term = std::make_unique<TmuxSession>(root + "/.tmux");
  mkdir((root + "/.tmux/config").c_str(), 0755);
  mkdir((root + "/.tmux/config/dorvas").c_str(), 0755);
  put_file(root + "/.tmux/config/dorvas/machine.conf", "# the bench\ncom1 = " + link + "\n");
  ASSERT_TRUE(term->start(TmuxSession::quote(DORVAS_BIN) + " --program-file none", work));
  ASSERT_TRUE(term->wait_for("F10-Exit")) << term->screen();
  choose("t", "Copy Display to TIFF file");
  copy(0);
  type_name("link");
  EXPECT_EQ(final_status(0), "Done");
  leave();
  EXPECT_EQ(get_file(work + "/LINK.TIF"), get_file(fixture("output/fixtures/lopsided.tif")));
}

// A port another program holds from before the start reads absent; the reason, said on
// standard error before the screen hid it, stands on the row below the PC's screen while the
// box is up, or in the title of a terminal without that row; it is not printed twice at the end.
TEST_F(Outputs, APortHeldElsewhereIsToldWhileItsBoxIsUp) {
  const int held = open(calc.pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const std::string reason = "--com1 " + calc.pty + ": locked by another program";
  for (const int height : {26, 25}) {
    SCOPED_TRACE(height);
    term = std::make_unique<TmuxSession>(root + "/.tmux");
    const std::string line =
        TmuxSession::quote(DORVAS_BIN) + " --com1 " + TmuxSession::quote(calc.pty) + " --program-file none";
    ASSERT_TRUE(term->start(line, work, 80, height));
    ASSERT_TRUE(term->wait_for("F10-Exit")) << term->screen();
    for (int i = 0; i < 20 && !term->wait_for(" to EPS File ", 500); ++i) term->keys("c", true);
    term->keys("t", true);
    ASSERT_TRUE(term->wait_for("COM PORT #1 is unavailable.")) << term->screen();
    const std::vector<std::string> r = rows();
    ASSERT_EQ(static_cast<int>(r.size()), height);
    if (height == 26) {
      EXPECT_EQ(r[25], reason);
    } else {
      EXPECT_EQ(term->title(), "dorvas: " + reason);
      EXPECT_EQ(term->screen().find(reason), std::string::npos);
    }
    term->keys("Enter");
    leave();
    const std::string err = term->err();
    EXPECT_EQ(err, "dorvas: " + reason + "\n");  // once, as it was said before the screen
  }
  close(held);
}

// Ghostscript's P4 image of a page, its size and bits.
struct Pbm {
  int width = 0, height = 0;
  std::string bits;
  bool black(int x, int y) const {
    return bits[static_cast<size_t>(y * ((width + 7) / 8) + x / 8)] & (0x80 >> (x % 8));
  }
};

Pbm read_pbm(const std::string& path) {
  Pbm p;
  std::ifstream in(path, std::ios::binary);
  std::string magic, line;
  std::getline(in, magic);
  while (std::getline(in, line) && line[0] == '#') {
  }
  std::stringstream(line) >> p.width >> p.height;
  p.bits.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return p;
}

TEST_F(Outputs, EpsRendersUprightInsideItsBoundingBox) {
  start("");
  choose("e", "Copy Display to EPS file");
  copy(0);
  type_name("lopsided");
  EXPECT_EQ(final_status(0), "Done");
  leave();
  const std::string file = work + "/LOPSIDED.EPS";
  const std::string eps = get_file(file);
  ASSERT_EQ(eps.size(), 3499u);
  EXPECT_EQ(eps.substr(87, 21), "%%Title: LOPSIDED.EPS");
  // Everything but the date and time is the hand-made file's.
  std::string expected = get_file(fixture("output/fixtures/lopsided.eps"));
  expected.replace(126, 14, eps.substr(126, 14));
  EXPECT_EQ(eps, expected);
  // At 4 dots a point on a 180 x 140 point page: the centre of every LCD pixel, in a picture
  // of 134 x 100 points whose lower left corner is at 21, 21.
  const std::string pbm = root + "/page.pbm";
  const Shell r = sh(root,
                     "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r288 -dDEVICEWIDTHPOINTS=180 "
                     "-dDEVICEHEIGHTPOINTS=140 -dFIXEDMEDIA -sOutputFile=" +
                         TmuxSession::quote(pbm) + " " + TmuxSession::quote(file));
  ASSERT_EQ(r.code, 0) << r.err;
  const Pbm page = read_pbm(pbm);
  ASSERT_EQ(page.width, 720);
  ASSERT_EQ(page.height, 560);
  int wrong = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const double px = 21 + (x + 0.5) * 134 / 64, py = 121 - (y + 0.5) * 100 / 48;
      if (page.black(static_cast<int>(px * 4), static_cast<int>((140 - py) * 4)) != lcd_dark(picture, x, y))
        ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  // The border 2 points outside the picture, white between.
  EXPECT_TRUE(page.black(19 * 4, 70 * 4));
  EXPECT_FALSE(page.black(static_cast<int>(20.2 * 4), 70 * 4));
  // Ghostscript's bbox device measures what the file marks; it lies inside the declared box.
  const Shell bbox = sh(root, "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox " + TmuxSession::quote(file));
  ASSERT_EQ(bbox.code, 0);
  double m[4] = {}, d[4] = {};
  const size_t at = bbox.err.find("%%HiResBoundingBox:");
  ASSERT_NE(at, std::string::npos) << bbox.err;
  std::stringstream(bbox.err.substr(at + 19)) >> m[0] >> m[1] >> m[2] >> m[3];
  const size_t dat = eps.find("%%BoundingBox:");
  std::stringstream(eps.substr(dat + 14)) >> d[0] >> d[1] >> d[2] >> d[3];
  EXPECT_GE(m[0], d[0]);
  EXPECT_GE(m[1], d[1]);
  EXPECT_LE(m[2], d[2]);
  EXPECT_LE(m[3], d[3]);
  EXPECT_GT(m[2] - m[0], 130);  // it measured the drawing, not nothing
  // epstool's own reading of the file: conforming EPS, and the whole-point box it measures.
  const Shell check = sh(root, "epstool --test-eps " + TmuxSession::quote(file));
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("Correct is %%BoundingBox: 18 18 158 124"), std::string::npos) << check.out;
}

// Every EPS the tests hold as the expected file is one that EPS readers take.
TEST(StoredEps, EveryOnePassesEpstool) {
  const HostTempDir temp("dorvas-epstool");
  const std::string& dir = temp.path;
  ASSERT_FALSE(dir.empty());
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(DORVAS_TEST_DATA)) {
    if (entry.path().extension() != ".eps") continue;
    SCOPED_TRACE(entry.path().string());
    const Shell check = sh(dir, "epstool --test-eps " + TmuxSession::quote(entry.path().string()));
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("PASS: File appears to be well behaved EPS."), std::string::npos) << check.out;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(Outputs, PrintFilesAreTheExpectedStreams) {
  struct Case {
    const char* switches;
    const char* letter;
    const char* bar;
    const char* expected;
  };
  const Case cases[] = {{"lj", "s", "Copy Display to Printer (small)", "lopsided_laserjet_small.prn"},
                        {"ep", "l", "Copy Display to Printer (large)", "lopsided_epson_large.prn"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::remove((root + "/print.out").c_str());
    start(c.switches);
    choose(c.letter, c.bar);
    copy(0);
    EXPECT_EQ(final_status(0), "Done");
    leave();
    const std::string printed = get_file(root + "/print.out");
    const std::string expected = get_file(fixture(std::string("output/fixtures/") + c.expected));
    EXPECT_TRUE(printed == expected) << printed.size() << " bytes printed, " << expected.size()
                                     << " expected";
  }
}

// LPT1 on a stopped queue of a private CUPS server: the printer box, the server's reason after
// exit, Retry once the queue runs again, and the program ended at once after the print: one
// whole job, byte for byte what the file form writes.
TEST_F(Outputs, ACupsQueueFixedWhileTheBoxIsUpGetsTheWholePrintThoughTheProgramEndsAtOnce) {
  CupsServer server;
  std::string why;
  ASSERT_EQ(server.start(&why), 0) << why;
  ASSERT_TRUE(server.add_queue("q"));
  ASSERT_EQ(CupsServer::admin("cupsdisable -r 'Paper jam' q"), 0);
  start("lj",
        "CUPS_SERVER=" + TmuxSession::quote(server.socket()) +
            " XDG_STATE_HOME=" + TmuxSession::quote(server.root()) + " ",
        "cups-raw:q");
  choose("s", "Copy Display to Printer (small)");
  bool box = false;
  for (int i = 0; i < 5 && !box; ++i) {  // C again only if a flushed key lost it
    term->keys("c", true);
    box = term->wait_for("Printer is not ready.", 3000);
  }
  ASSERT_TRUE(box) << term->screen();
  ASSERT_EQ(CupsServer::admin("cupsenable q"), 0);
  // Any key tries again; the program learns the queue's state within a second.
  bool done = false;
  for (int i = 0; i < 5 && !done; ++i) {
    term->keys("r", true);
    done = term->wait_for("Done", 4000);
    if (!done && term->screen().find("Printer is not ready.") == std::string::npos) break;
  }
  EXPECT_EQ(final_status(0), "Done");
  leave();
  const std::vector<int> jobs = server.jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const std::string printed = server.kept_job(jobs[0]);
  const std::string expected = get_file(fixture("output/fixtures/lopsided_laserjet_small.prn"));
  EXPECT_TRUE(printed == expected) << printed.size() << " bytes printed, " << expected.size() << " expected";
  EXPECT_NE(term->err().find("dorvas: LPT1 cups-raw:q: stopped: Paper jam"), std::string::npos)
      << term->err();
}

// An IPP printer that takes the connection and never answers: the print shows Done as soon
// as it is over, the menus answer at once, the power signal ends the program within its
// deadline, and the print is named with its spool file after the end.
TEST_F(Outputs, APrinterThatNeverAnswersHoldsNeitherTheKeysNorTheStop) {
  IppStandIn peer(PeerMode::silent);
  start("lj", "XDG_STATE_HOME=" + TmuxSession::quote(root) + " ", peer.uri());
  choose("s", "Copy Display to Printer (small)");
  copy(0);
  EXPECT_EQ(final_status(0), "Done");
  for (int i = 0; i < 20 && !term->wait_for("F3-CopyDisp", 500); ++i) term->keys("Escape");
  // The worker is inside an exchange with the silent printer most of the time now; the menus
  // answer at once all the same.
  for (int i = 0; i < 3; ++i) {
    const auto asked = std::chrono::steady_clock::now();
    term->keys("c", true);
    ASSERT_TRUE(term->wait_for(" to EPS File ", 2000)) << term->screen();
    term->keys("Escape");
    ASSERT_TRUE(term->wait_for("F3-CopyDisp", 2000)) << term->screen();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  }
  const int pid = term->program_pid();
  ASSERT_GT(pid, 0);
  const auto stop = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  EXPECT_EQ(term->wait_exit(3000), 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(2));  // the stop's deadline
  const std::vector<std::string> waiting = listing(root + "/dorvas/spool");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_NE(term->err().find("is not sent yet; it waits in " + root + "/dorvas/spool/" + waiting[0]),
            std::string::npos)
      << term->err();
}

// A real file-size limit on the program (sh's ulimit counts 512-byte blocks): the EPS stops
// at 2048 bytes and the byte count says so.
TEST_F(Outputs, FileSizeLimitGivesDiskIsFull) {
  start("", "ulimit -f 4 && ");
  choose("e", "Copy Display to EPS file");
  copy(0);
  type_name("big");
  EXPECT_EQ(final_status(0), "Disk is Full");
  leave();
  EXPECT_EQ(get_file(work + "/BIG.EPS").size(), 2048u);
}

// The file dialogue as a user meets it: RENAME to a name that exists too (the box again), then
// to a new one; OVERWRITE of a longer file, with the box opening on the last answer; a device
// name. Files nobody chose to overwrite keep every byte.
TEST_F(Outputs, FileDialogueKeepsFilesUnlessOverwritten) {
  const std::string old_bytes(5000, 'x');
  std::ofstream(work + "/LOPSIDED.EPS", std::ios::binary) << old_bytes;
  std::ofstream(work + "/b.eps", std::ios::binary) << "keep me";
  start("");
  choose("e", "Copy Display to EPS file");
  copy(0);
  type_name("lopsided");
  ASSERT_TRUE(term->wait_for("File  LOPSIDED.EPS  already exists.")) << term->screen();
  term->keys("r", true);
  type_name("b");
  ASSERT_TRUE(term->wait_for("File  B.eps  already exists.")) << term->screen();
  term->keys("r", true);
  type_name("new");
  EXPECT_EQ(final_status(0), "Done");
  EXPECT_EQ(get_file(work + "/LOPSIDED.EPS"), old_bytes);
  EXPECT_EQ(get_file(work + "/b.eps"), "keep me");
  const std::string renamed = get_file(work + "/NEW.EPS");  // DOS makes names in upper case
  ASSERT_EQ(renamed.size(), 3499u);
  EXPECT_EQ(renamed.substr(87, 21), "%%Title: NEW.eps     ");
  EXPECT_NE(rows()[7].find("NEW "), std::string::npos);  // the Name column follows the rename
  // The box opens on RENAME now; O answers at once.
  copy(1);
  type_name("lopsided");
  ASSERT_TRUE(term->wait_for("File  LOPSIDED.EPS  already exists.")) << term->screen();
  term->keys("o", true);
  EXPECT_EQ(final_status(1), "Done");
  const std::string overwritten = get_file(work + "/LOPSIDED.EPS");
  ASSERT_EQ(overwritten.size(), 3499u);
  EXPECT_EQ(overwritten.substr(2065), renamed.substr(2065));
  // PRN is the printer device, never a file.
  copy(2);
  type_name("prn");
  EXPECT_EQ(final_status(2), "Cannot open file");
  leave();
  struct stat st;
  EXPECT_NE(stat((work + "/PRN.EPS").c_str(), &st), 0);
}

// Names in the data directory that are no disk file: a FIFO and a socket (where an open could
// wait for a peer forever) and a link to a character device. Each is "Cannot open file" within
// a second of the name, and nothing is written through it.
TEST_F(Outputs, NamesThatAreNoDiskFileCannotBeOpened) {
  ASSERT_EQ(mkfifo((work + "/pipe.tif").c_str(), 0666), 0);
  ASSERT_TRUE(host_make_socket(work + "/sock.tif"));
  ASSERT_EQ(symlink("/dev/null", (work + "/null.tif").c_str()), 0);
  start("");
  choose("t", "Copy Display to TIFF file");
  int row = 0;
  for (const char* name : {"pipe", "sock", "null"}) {
    SCOPED_TRACE(name);
    copy(row);
    type_name(name);
    const auto named = std::chrono::steady_clock::now();
    EXPECT_EQ(final_status(row), "Cannot open file") << term->screen();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - named)
                  .count(),
              1000);
    ++row;
  }
  leave();
  struct stat st = {};
  ASSERT_EQ(lstat((work + "/null.tif").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat((work + "/pipe.tif").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A port the machine could not bind: the box names it, and Copy Display goes no further.
TEST_F(Outputs, UnavailablePortShowsItsNumber) {
  term = std::make_unique<TmuxSession>(root + "/.tmux");
  ASSERT_TRUE(term->start(TmuxSession::quote(DORVAS_BIN) + " --com2 none --program-file none c2", work));
  ASSERT_TRUE(term->wait_for("F10-Exit")) << term->screen();
  for (int i = 0; i < 20 && !term->wait_for(" to EPS File ", 500); ++i) term->keys("c", true);
  term->keys("s", true);
  EXPECT_TRUE(term->wait_for("COM PORT #2 is unavailable.")) << term->screen();
  term->keys("Space");
  EXPECT_TRUE(term->wait_gone("COM PORT #2")) << term->screen();
  EXPECT_EQ(term->screen().find("Copy Display to"), std::string::npos);
  for (int i = 0; i < 20 && !term->wait_for(" Yes ", 500); ++i) term->keys("x", true);
  term->keys("y", true);
  EXPECT_EQ(term->wait_exit(), 0) << term->err();
}

}  // namespace
