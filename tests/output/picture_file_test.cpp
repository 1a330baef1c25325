// The TIFF and EPS writers against hand-made expected files, their opening dialogue with
// existing files, and every way a disk can fail them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "fixtures.h"
#include "host_files.h"
#include "link/capture.h"
#include "output/picture_file.h"
#include "output_fixture.h"
#include "platform/pc.h"
#include "platform/sim/sim_drives.h"
#include "shell/shell_state.h"
#include "shell/shell_windows.h"
#include "ui/kbd.h"
#include "ui/window.h"

namespace {

// The host name of a file the DOS layer made: upper case.
std::string upper(std::string name) {
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return name;
}

constexpr uint16_t enter = key_enter, esc = key_escape;

// The sim's clock as the expected EPS was made: 7 March 2031, 09:05.
void boot_at_fixture_time() {
  output_boot();
  sim_set_date_time(2031, 3, 7, 9, 5, 30);
}

struct Writer {
  const char* name;
  const char* expected;
  const char* upper_ext;
  const char* lower_ext;
  int size;
  StatusCode (*write)(char* name, LcdImage* picture, int16_t row);
};

StatusCode write_eps(char* name, LcdImage* picture, int16_t row) { return eps_write(name, picture, row); }

const Writer writers[] = {
    {"tiff", "lopsided.tif", ".TIF", ".tif", 746, tiff_write},
    {"eps", "lopsided.eps", ".EPS", ".eps", 3499, write_eps},
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

class PictureFile : public testing::TestWithParam<Writer> {
 protected:
  std::string file(const char* base) const { return std::string(base) + GetParam().upper_ext; }
  StatusCode store(const std::string& name, char* buffer = nullptr) {
    char local[13];
    char* b = buffer ? buffer : local;
    std::snprintf(b, 13, "%s", name.c_str());
    LcdImage p = lopsided_picture<LcdImage>();
    return GetParam().write(b, &p, 2);
  }
};

TEST_P(PictureFile, WritesTheExpectedFile) {
  boot_at_fixture_time();
  EXPECT_EQ(store(file("LOPSIDED")), 0);
  EXPECT_EQ(read_drive_file(file("LOPSIDED").c_str()), fixture(GetParam().expected));
  EXPECT_EQ(sim_bells(), 0);
}

// No existing file changes unless the user chose OVERWRITE: neither its bytes nor its time.
struct Untouched {
  std::string name, bytes;
  struct timespec mtime;
  explicit Untouched(std::string n)
      : name(std::move(n)), bytes(read_drive_file(name.c_str())), mtime(host_mtime(path())) {}
  std::string path() const { return std::string(sim_drive_dir('C')) + "/" + name; }
  void check() const {
    EXPECT_EQ(read_drive_file(name.c_str()), bytes) << name;
    const timespec now = host_mtime(path());
    EXPECT_EQ(now.tv_sec, mtime.tv_sec);
    EXPECT_EQ(now.tv_nsec, mtime.tv_nsec);
  }
};

TEST_P(PictureFile, SkipExitAndEscapeLeaveTheExistingFile) {
  struct Case {
    std::initializer_list<uint16_t> keys;
    StatusCode result;
  };
  const Case cases[] = {{{'s'}, 15}, {{'e'}, -8}, {{esc}, 15}, {{'r', esc}, 15}};
  for (const Case& c : cases) {
    boot_at_fixture_time();
    write_drive_file(file("OLD").c_str(), "old contents");
    const Untouched old(file("OLD"));
    keys(c.keys);
    EXPECT_EQ(store(file("OLD")), c.result);
    old.check();
    EXPECT_EQ(sim_bells(), 1);  // the file-exists box
    EXPECT_EQ(sim_keys_left(), 0);
  }
}

TEST_P(PictureFile, OverwriteReplacesALongerFileCompletely) {
  boot_at_fixture_time();
  write_drive_file(file("LOPSIDED").c_str(), std::string(10000, 'x'));
  keys({'o'});
  EXPECT_EQ(store(file("LOPSIDED")), 0);
  EXPECT_EQ(read_drive_file(file("LOPSIDED").c_str()), fixture(GetParam().expected));
}

TEST_P(PictureFile, RenameToAnotherExistingNameAsksAgain) {
  boot_at_fixture_time();
  const Writer& w = GetParam();
  Window* list = shell_windows.status_list;
  win_clear(list, nullptr, 7, 1, ' ');
  write_drive_file(file("A").c_str(), "first");
  write_drive_file(file("B").c_str(), "second");
  const Untouched a(file("A")), b(file("B"));
  // RENAME to B: B exists too (the box again, now naming B with the lower-case extension);
  // RENAME to NEW.
  uint64_t t = keys({'r'});
  t = keys_from(type_text(t, "b"), {enter});
  ScreenShot second_box;
  screen_shot_at(t + 10 * sim_ms, &second_box);
  t = keys_from(t + 10 * sim_ms, {'r'});
  keys_from(type_text(t, "new"), {enter});
  char name[13];
  EXPECT_EQ(store(file("A"), name), 0);
  EXPECT_EQ(std::string(name), std::string("NEW") + w.lower_ext);
  EXPECT_EQ(sim_bells(), 2);
  ASSERT_TRUE(second_box.taken);
  EXPECT_EQ(second_box.rows[15].substr(22, 28), std::string("File  B") + w.lower_ext + "  already exists.");
  a.check();
  b.check();
  // The file under its new name, made in upper case as DOS stores names; the title keeps the
  // name as typed.
  const std::string stored = read_drive_file(upper(name).c_str());
  EXPECT_EQ(static_cast<int>(stored.size()), w.size);
  if (std::string(w.name) == "eps") {
    EXPECT_EQ(stored.substr(87, 21), "%%Title: NEW.eps     ");
  } else {
    EXPECT_EQ(stored, fixture(w.expected));
  }
  // The list row shows the new name without its extension.
  const uint16_t* row = list->client_origin + 2 * list->width;
  std::string shown;
  for (int c = 4; c < 12; ++c) shown += static_cast<char>(row[c] & 0xFF);
  EXPECT_EQ(shown, "NEW     ");
}

// A read-only file keeps its contents even when the user asks to overwrite it.
TEST_P(PictureFile, OverwritingAReadOnlyFileCannotOpen) {
  boot_at_fixture_time();
  write_drive_file(file("RO").c_str(), "read only");
  chmod((std::string(sim_drive_dir('C')) + "/" + file("RO")).c_str(), 0444);
  const Untouched old(file("RO"));
  keys({'o'});
  EXPECT_EQ(store(file("RO")), -4);
  old.check();
  EXPECT_EQ(sim_bells(), 1);  // the file-exists box, and no disk-error box
}

TEST_P(PictureFile, DeviceNameCannotBeOpened) {
  boot_at_fixture_time();
  EXPECT_EQ(store(file("PRN")), -4);
  EXPECT_EQ(store(file("nul")), -4);
  EXPECT_FALSE(drive_file_exists(file("PRN").c_str()));
  EXPECT_EQ(sim_bells(), 0);
}

int fault_timer = -1;

TEST_P(PictureFile, DiskErrorAtOpenRetriesUntilCancel) {
  boot_at_fixture_time();
  sim_drive_fault('C', SimDriveFault::not_ready);
  shell.crit_flag = 1;  // left over from an earlier request: the writer clears it first
  keys({'r', 'c'});
  EXPECT_EQ(store(file("X")), 5);
  EXPECT_EQ(sim_bells(), 2);  // the box twice
  EXPECT_FALSE(drive_file_exists(file("X").c_str()));
}

TEST_P(PictureFile, RetryAfterTheDriveIsReadyStoresTheFile) {
  boot_at_fixture_time();
  sim_drive_fault('C', SimDriveFault::write_protected);
  const uint64_t t = keys({'r'});
  // The user mends the drive before pressing R.
  fault_timer = pc_timer_new([](void*) { sim_drive_fault('C', SimDriveFault::none); }, nullptr);
  pc_timer_arm(fault_timer, t - 5 * sim_ms);
  EXPECT_EQ(store(file("LOPSIDED")), 0);
  EXPECT_EQ(sim_bells(), 1);
  EXPECT_EQ(read_drive_file(file("LOPSIDED").c_str()), fixture(GetParam().expected));
}

TEST_P(PictureFile, FullDiskGivesDiskIsFullWithoutABox) {
  for (uint32_t room : {0u, 1u, 185u, 400u, static_cast<uint32_t>(GetParam().size - 1)}) {
    SCOPED_TRACE(room);
    boot_at_fixture_time();
    sim_drive_fault('C', SimDriveFault::disk_full, room);
    EXPECT_EQ(store(file("FULL")), 4);
    EXPECT_EQ(sim_bells(), 0);
    EXPECT_EQ(read_drive_file(file("FULL").c_str()).size(), room);
  }
}

TEST_P(PictureFile, WriteErrorCompletesTheFileThenAcknowledges) {
  boot_at_fixture_time();
  sim_drive_fault('C', SimDriveFault::io_error);
  keys({'r', enter});  // R does nothing in the acknowledge box
  EXPECT_EQ(store(file("BAD")), 5);
  EXPECT_EQ(sim_bells(), 1);
  EXPECT_EQ(sim_keys_left(), 0);
  EXPECT_EQ(shell.crit_code & 0xFF, 10);  // Disk Write Error
}

// A real file-size limit: the kernel stops the writes (EFBIG), DOS reports short writes.
TEST_P(PictureFile, FileSizeLimitGivesDiskIsFull) {
  boot_at_fixture_time();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {500, 500};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(store(file("LIMIT")) == 4 && sim_bells() == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_drive_file(file("LIMIT").c_str()).size(), 500u);
}

INSTANTIATE_TEST_SUITE_P(Writers, PictureFile, testing::ValuesIn(writers));

TEST(TiffWrite, ComplementsThePictureInPlaceAndFramesIt) {
  output_boot();
  LcdImage p{};
  p.bytes[0] = 0x80;  // only the top-left pixel dark
  char name[13] = "DOT.TIF";
  EXPECT_EQ(tiff_write(name, &p, 0), 0);
  EXPECT_EQ(p.bytes[0], 0x7F);
  EXPECT_EQ(p.bytes[383], 0xFF);
  const std::string f = read_drive_file("DOT.TIF");
  ASSERT_EQ(f.size(), 746u);
  EXPECT_EQ(static_cast<uint8_t>(f[186 + 41]), 0x7F);
  EXPECT_EQ(static_cast<uint8_t>(f[186 + 40]), 0xFD);
  EXPECT_EQ(static_cast<uint8_t>(f[186 + 49]), 0xBF);
  EXPECT_EQ(f.substr(0, 186), fixture("lopsided.tif").substr(0, 186));
}

struct EpsFieldCase {
  const char* name;
  uint16_t year;
  uint8_t month, day, hour, minute;
  const char* title;  // 12 characters at offset 96
  const char* when;   // 14 characters at offset 126
};

const EpsFieldCase eps_field_cases[] = {
    {"AB.EPS", 2000, 1, 1, 0, 0, "AB.EPS      ", "01/01/00 00:00"},
    {"ABCDEFGH.EPS", 1999, 12, 31, 23, 59, "ABCDEFGH.EPS", "12/31/99 23:59"},
    {"Z.eps", 2100, 6, 9, 7, 3, "Z.eps       ", "06/09/00 07:03"},  // the year in two digits
    {"Y.EPS", 2199, 10, 20, 12, 30, "Y.EPS       ", "10/20/99 12:30"},
};

TEST(EpsWrite, PatchesTitleDateAndTimeAndLeavesThePicture) {
  for (const EpsFieldCase& c : eps_field_cases) {
    SCOPED_TRACE(c.name);
    output_boot();
    sim_set_date_time(c.year, c.month, c.day, c.hour, c.minute, 0);
    LcdImage p = lopsided_picture<LcdImage>();
    p.bytes[0] = 0x0A;
    p.bytes[1] = 0xFF;
    char name[13];
    std::snprintf(name, sizeof name, "%s", c.name);
    EXPECT_EQ(eps_write(name, &p, 0), 0);
    EXPECT_EQ(p.bytes[0], 0x0A);                                   // not complemented
    const std::string f = read_drive_file(upper(c.name).c_str());  // titled as given
    ASSERT_EQ(f.size(), 3499u);
    EXPECT_EQ(f.substr(96, 12), c.title);
    EXPECT_EQ(f.substr(126, 14), c.when);
    EXPECT_EQ(f.substr(2065, 6), " 0a ff");
    // Everything else is the expected file's.
    std::string expected = fixture("lopsided.eps");
    expected.replace(96, 12, c.title);
    expected.replace(126, 14, c.when);
    expected.replace(2065, 6, " 0a ff");
    EXPECT_EQ(f, expected);
  }
}

}  // namespace
