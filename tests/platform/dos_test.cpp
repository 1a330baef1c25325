// DOS on the sim's drives: paths, devices, handles, file times, critical errors, console.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_files.h"
#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_drives.h"

namespace {

// The relative part uses "/" and the host's exact case, so a test can place or inspect a file
// without going through the DOS name matching it is checking.
std::string host(char drive, const std::string& rel) { return std::string(sim_drive_dir(drive)) + "/" + rel; }

// Drive 0 is the current drive, 3 is C and 4 is D. The result has no drive letter and no leading
// backslash, so the root comes back as an empty string. The 64 bytes hold the longest path, 63
// characters, and its zero.
std::string cwd(uint8_t drive = 0) {
  char buf[64];
  EXPECT_FALSE(dos_getcwd(drive, buf).carry);
  return buf;
}

// A failed open becomes text such as "<error 2>", so one string comparison covers both contents
// and error code. There is a single read of at most 256 bytes, so it suits short files only.
std::string read_all(const char* name) {
  const DosResult o = dos_open(name, dos_access_read);
  if (o.carry) return "<error " + std::to_string(o.ax) + ">";
  char buf[256];
  const DosResult r = dos_read(o.ax, buf, sizeof buf);
  dos_close(o.ax);
  return std::string(buf, r.ax);
}

// The critical-error handler has no return value and no context argument, so what it saw is left
// in the global crit for the test to examine. The words are those of the latest call, while count
// adds up until crit is cleared.
struct CritCall {
  int count;
  uint16_t ax, di;
  const uint8_t* header;
};
CritCall crit;
void on_crit(uint16_t ax, uint16_t di, const uint8_t* header) {
  ++crit.count;
  crit.ax = ax;
  crit.di = di;
  crit.header = header;
}

class Dos : public ::testing::Test {
 protected:
  // Booting does not install on_crit here. A test that expects critical errors sets the handler
  // itself, and clearing crit keeps one test's count out of the next.
  void SetUp() override {
    sim_boot();
    crit = {};
  }
};

// ---- paths and drives ---------------------------------------------------------------------

TEST_F(Dos, NamesMatchIgnoringCaseExactFirstAndLive) {
  put_file(host('C', "Data.Txt"), "mixed");
  EXPECT_EQ(read_all("data.txt"), "mixed");
  EXPECT_EQ(read_all("C:\\DATA.TXT"), "mixed");
  // Both spellings exist side by side, which needs a host file system that tells case apart. "ABC"
  // sorts before "abc" because capitals have the lower byte values, so "Abc", which matches
  // neither exactly, reads "upper".
  put_file(host('C', "ABC"), "upper");
  put_file(host('C', "abc"), "lower");
  EXPECT_EQ(read_all("abc"), "lower");
  EXPECT_EQ(read_all("ABC"), "upper");
  EXPECT_EQ(read_all("Abc"), "upper");  // no exact match: the first in byte order
  // Looked up live: a file another program adds is seen at once.
  EXPECT_EQ(read_all("LATER.TXT"), "<error 2>");
  put_file(host('C', "later.txt"), "new");
  EXPECT_EQ(read_all("LATER.TXT"), "new");
}

TEST_F(Dos, NewNamesAreCreatedInUpperCaseAndExistingOnesKeepTheirs) {
  mkdir(host('C', "Sub").c_str(), 0777);
  put_file(host('C', "Old.tif"), "old");
  // The three names cover a new file in the root, a new file in a directory found in another case,
  // and an existing file. Only the first two take upper case; the third must reuse "Old.tif"
  // instead of adding a second entry.
  const char* const created[] = {"NewFile.TIF", "sub\\new2.eps", "OLD.TIF"};
  for (const char* name : created) {
    const DosResult c = dos_create(name, 0);
    ASSERT_FALSE(c.carry) << name;
    dos_close(c.ax);
  }
  // NEWFILE.TIF was made by the loop above, so the lower-case spelling has to collide with it. 80
  // is the value the later test names dos_err_file_exists.
  const DosResult again = dos_create_new("newfile.tif", 0);
  EXPECT_TRUE(again.carry);
  EXPECT_EQ(again.ax, 80);
  EXPECT_EQ(listing(sim_drive_dir('C')), (std::vector<std::string>{"NEWFILE.TIF", "Old.tif", "Sub"}));
  EXPECT_EQ(listing(host('C', "Sub")), std::vector<std::string>{"NEW2.EPS"});
  EXPECT_EQ(get_file(host('C', "Old.tif")), "");  // found in another case and emptied
}

TEST_F(Dos, ChdirResolvesDotsAndNeverClimbsAboveTheRoot) {
  mkdir(host('C', "Work").c_str(), 0777);
  mkdir(host('C', "Work/Sub").c_str(), 0777);
  struct Case {
    const char* start;
    const char* path;
    const char* expect;
  };
  // Each path is taken from its own start directory. For example, from \WORK the path
  // .\SUB\.\..\SUB goes to WORK\SUB, stays, returns to WORK and enters SUB again. "C:SUB" has no
  // backslash after the colon, so it is relative to the current directory of C.
  const Case cases[] = {
      {"\\", "C:\\..\\..", ""},
      {"\\WORK\\SUB", "..\\..\\..\\..", ""},
      {"\\", "work/sub", "WORK\\SUB"},
      {"\\WORK\\SUB", "..", "WORK"},
      {"\\WORK", ".\\SUB\\.\\..\\SUB", "WORK\\SUB"},
      {"\\WORK\\SUB", "\\", ""},
      {"\\", "C:\\..\\WORK", "WORK"},
      {"\\WORK", "C:SUB", "WORK\\SUB"},
  };
  for (const Case& c : cases) {
    // Setting the start again for each case keeps the cases independent of one another; the loop
    // further down does the same before each bad path.
    ASSERT_FALSE(dos_chdir(c.start).carry) << c.start;
    EXPECT_FALSE(dos_chdir(c.path).carry) << c.path;
    EXPECT_EQ(cwd(), c.expect) << c.start << " then " << c.path;
  }
  // Missing directories and files are not directories to change into.
  put_file(host('C', "Work/file"), "x");
  // The bad names are a missing directory, a missing one in mid-path, a file, a device and an
  // empty path. All give the same error, and the current directory must stay at WORK.
  for (const char* bad : {"NOSUCH", "WORK\\NOSUCH\\SUB", "WORK\\FILE", "NUL", ""}) {
    ASSERT_FALSE(dos_chdir("\\WORK").carry);
    const DosResult r = dos_chdir(bad);
    EXPECT_TRUE(r.carry) << bad;
    EXPECT_EQ(r.ax, dos_err_path_not_found) << bad;
    EXPECT_EQ(cwd(), "WORK") << bad;
  }
}

TEST_F(Dos, CurrentDirectoryIsKeptPerDriveAndAtMost66Characters) {
  sim_drive_add('D');
  mkdir(host('D', "data").c_str(), 0777);
  mkdir(host('C', "x").c_str(), 0777);
  ASSERT_FALSE(dos_chdir("D:\\DATA").carry);
  // Selecting and reporting the drive count from 0, so C is 2 and D is 3, while dos_getcwd counts
  // from 1, so C is 3 and D is 4. The same drive therefore appears below under two different
  // numbers.
  EXPECT_EQ(dos_get_drive().ax, 2);  // a drive prefix does not select the drive
  EXPECT_EQ(cwd(), "");
  EXPECT_EQ(cwd(4), "DATA");
  ASSERT_FALSE(dos_chdir("X").carry);
  dos_select_drive(3);
  EXPECT_EQ(dos_get_drive().ax, 3);
  EXPECT_EQ(cwd(), "DATA");
  EXPECT_EQ(cwd(3), "X");
  dos_select_drive(7);  // H: is not mapped: nothing changes
  EXPECT_EQ(dos_get_drive().ax, 3);
  char buf[64];
  // An unmapped drive gives different errors by call: asking for its directory reports an invalid
  // drive, changing to it reports a missing path.
  EXPECT_EQ(dos_getcwd(8, buf).ax, dos_err_invalid_drive);
  EXPECT_EQ(dos_chdir("H:\\").ax, dos_err_path_not_found);

  // "C:\" and 63 more characters fit; one more does not.
  const std::string a(40, 'a'), b(22, 'b');
  mkdir(host('C', a).c_str(), 0777);
  mkdir(host('C', a + "/" + b).c_str(), 0777);
  mkdir(host('C', a + "/" + b + "c").c_str(), 0777);
  const std::string fits = "C:\\" + a + "\\" + b;
  // The sum is 3 for "C:\", 40 for the first name, 1 for the backslash and 22 for the second name.
  ASSERT_EQ(fits.size(), 66u);
  ASSERT_FALSE(dos_chdir(fits.c_str()).carry);
  // The host directories are in lower case, but the current directory is reported in upper case.
  EXPECT_EQ(cwd(3), std::string(40, 'A') + "\\" + std::string(22, 'B'));
  const DosResult r = dos_chdir((fits + "c").c_str());
  EXPECT_TRUE(r.carry);
  // 63 is 40 + 1 + 22: the refused change left the earlier directory in force, although the longer
  // one exists on the host.
  EXPECT_EQ(cwd(3).size(), 63u);
}

TEST_F(Dos, StartDirectoryThatDoesNotFitGetsADriveOfItsOwn) {
  std::string deep = sim_drive_dir('C');
  std::string rel;
  // Five names of 15 characters and four separators make 79 characters. Each level has to be made
  // in turn, because mkdir creates only the last part of a path.
  for (int i = 0; i < 5; ++i) {
    rel += (i ? "/" : "") + std::string(15, static_cast<char>('k' + i));
    mkdir((deep + "/" + rel).c_str(), 0777);
  }
  // The first 31 characters of rel are two names of 15 and the slash between them, well within the
  // limit, so the start directory is expressed on C itself.
  EXPECT_EQ(dos_start_in((deep + "/" + rel.substr(0, 31)).c_str()), 'C');  // fits
  EXPECT_EQ(cwd(), std::string(15, 'K') + "\\" + std::string(15, 'L'));
  EXPECT_EQ(dos_start_in((deep + "/" + rel).c_str()), 'D');  // 3 + 79 characters
  EXPECT_EQ(dos_get_drive().ax, 3);
  // The new drive has the deep directory as its root, so the current directory is empty and the
  // whole length is available again below it.
  EXPECT_EQ(cwd(), "");
  put_file(deep + "/" + rel + "/f", "deep");
  EXPECT_EQ(read_all("D:\\F"), "deep");
}

// ---- devices ------------------------------------------------------------------------------

TEST_F(Dos, ReservedNamesAreInertCharacterDevices) {
  mkdir(host('C', "sub").c_str(), 0777);
  for (const char* name : {"PRN.TIF", "NUL", "nul", "CON", "Lpt1.eps", "COM3", "AUX.DAT", "CLOCK$",
                           "C:\\SUB\\PRN", "COM4.X.Y"}) {
    // The three ways are open, create and create-new. Create-new succeeds each time too, because a
    // device never counts as an existing file.
    for (int how = 0; how < 3; ++how) {
      const DosResult o = how == 0   ? dos_open(name, dos_access_read_write)
                          : how == 1 ? dos_create(name, 0)
                                     : dos_create_new(name, 0);
      ASSERT_FALSE(o.carry) << name;
      const DosResult info = dos_ioctl_info(o.ax);
      EXPECT_TRUE(info.dx & dos_dev_char) << name;
      EXPECT_EQ(dos_write(o.ax, "data", 4).ax, 4) << name;
      char buf[8];
      // No bytes and no carry is how DOS reports end of file, so a program reading a device name
      // sees an empty file, not an error.
      const DosResult r = dos_read(o.ax, buf, sizeof buf);
      EXPECT_FALSE(r.carry);
      EXPECT_EQ(r.ax, 0) << name;
      EXPECT_FALSE(dos_close(o.ax).carry);
    }
  }
  // Creating the names above must leave no trace on the host, neither in the root nor in SUB,
  // where C:\SUB\PRN pointed.
  EXPECT_TRUE(listing(sim_drive_dir('C')) == std::vector<std::string>{"sub"});
  EXPECT_TRUE(listing(host('C', "sub")).empty());
  EXPECT_TRUE(sim_console()[0] == '\0');  // CON opened by name is inert too
  // Names that only look like devices are files.
  for (const char* name : {"PRNX.TIF", "COM5", "LPT4", "NULL"}) {
    const DosResult o = dos_create(name, 0);
    ASSERT_FALSE(o.carry);
    EXPECT_FALSE(dos_ioctl_info(o.ax).dx & dos_dev_char) << name;
    dos_close(o.ax);
  }
}

// A host directory may carry a device's name (aux, con): it can be entered and left again like
// any other, files open inside it, and the name itself still opens the device.
TEST_F(Dos, DirectoryNamedLikeADeviceCanBeEntered) {
  mkdir(host('C', "aux").c_str(), 0777);
  mkdir(host('C', "aux/con").c_str(), 0777);
  ASSERT_FALSE(dos_chdir("C:\\AUX\\CON").carry);
  EXPECT_EQ(cwd(), "AUX\\CON");
  ASSERT_FALSE(dos_chdir("\\").carry);
  ASSERT_FALSE(dos_chdir("aux").carry);
  EXPECT_EQ(cwd(), "AUX");
  const DosResult f = dos_create("PIC.TIF", 0);
  ASSERT_FALSE(f.carry);
  EXPECT_FALSE(dos_ioctl_info(f.ax).dx & dos_dev_char);
  dos_close(f.ax);
  EXPECT_TRUE(host_exists(host('C', "aux/PIC.TIF")));
  // Opening an ordinary directory fails with access denied, as the next test shows for DIR. Here
  // the device name is recognised first, so the open succeeds even though a directory of that name
  // exists.
  const DosResult d = dos_open("C:\\AUX", dos_access_read);
  ASSERT_FALSE(d.carry);
  EXPECT_TRUE(dos_ioctl_info(d.ax).dx & dos_dev_char);
  dos_close(d.ax);
}

// ---- files --------------------------------------------------------------------------------

TEST_F(Dos, CreateOpenAndTheirErrors) {
  put_file(host('C', "Old.Tif"), "old contents");
  // 5Bh: fails with 80 when the name exists, in any case.
  DosResult r = dos_create_new("OLD.TIF", 0);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos_err_file_exists);
  r = dos_create_new("NEW.TIF", 0);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(dos_write(r.ax, "abc", 3).ax, 3);
  dos_close(r.ax);
  EXPECT_EQ(get_file(host('C', "NEW.TIF")), "abc");
  // Open-and-truncate: an existing file only.
  r = dos_open_truncate("old.tif");
  ASSERT_FALSE(r.carry);
  dos_close(r.ax);
  EXPECT_EQ(get_file(host('C', "Old.Tif")), "");
  r = dos_open_truncate("MISSING.TIF");
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos_err_file_not_found);
  // 3Ch truncates what is there; 3Dh tells a missing file from a missing path.
  put_file(host('C', "Old.Tif"), "again");
  r = dos_create("OLD.TIF", 0);
  ASSERT_FALSE(r.carry);
  dos_close(r.ax);
  EXPECT_EQ(get_file(host('C', "Old.Tif")), "");
  EXPECT_EQ(dos_open("NOFILE", dos_access_read).ax, dos_err_file_not_found);
  EXPECT_EQ(dos_open("NODIR\\FILE", dos_access_read).ax, dos_err_path_not_found);
  EXPECT_EQ(dos_create("NODIR\\FILE", 0).ax, dos_err_path_not_found);
  // Access modes run from 0 to 2, so 3 is rejected for its mode although NEW.TIF exists.
  EXPECT_EQ(dos_open("NEW.TIF", 3).ax, dos_err_invalid_access);
  mkdir(host('C', "dir").c_str(), 0777);
  EXPECT_EQ(dos_open("DIR", dos_access_read).ax, dos_err_access_denied);
  // A handle opened for reading does not write.
  r = dos_open("NEW.TIF", dos_access_read);
  const DosResult w = dos_write(r.ax, "x", 1);
  EXPECT_TRUE(w.carry);
  EXPECT_EQ(w.ax, dos_err_access_denied);
  dos_close(r.ax);
  // The first close gave the handle up, so the same number is now as invalid as 99, which was
  // never handed out.
  EXPECT_EQ(dos_close(r.ax).ax, dos_err_invalid_handle);
  EXPECT_EQ(dos_read(99, nullptr, 0).ax, dos_err_invalid_handle);
}

// Names in a data directory that are no disk file: a FIFO and a socket read as access denied
// for every way of opening (the FIFO is held open here, so that an open which does not look
// first succeeds instead of waiting); a link to a character device is that device, inert like
// NUL, and the device itself is never opened (/dev/zero reads as empty).
TEST_F(Dos, FifosAndSocketsAreRefusedAndDeviceLinksAreDevices) {
  ASSERT_EQ(mkfifo(host('C', "PIPE.TIF").c_str(), 0666), 0);
  // Opening for both reading and writing keeps a reader and a writer on the FIFO, so neither a
  // read-only nor a write-only open would have to wait for the other end.
  const int held = open(host('C', "PIPE.TIF").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(host_make_socket(host('C', "SOCK.EPS")));
  ASSERT_EQ(symlink("/dev/null", host('C', "NULL.TIF").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", host('C', "zero.dat").c_str()), 0);
  // Ways 0 and 1 ask for one direction only, which is why the loop below skips the write for 0 and
  // the read for 1. The other three allow both.
  const auto open_how = [](int how, const char* name) {
    switch (how) {
      case 0: return dos_open(name, dos_access_read);
      case 1: return dos_open(name, dos_access_write);
      case 2: return dos_create(name, 0);
      case 3: return dos_create_new(name, 0);
      default: return dos_open_truncate(name);
    }
  };
  for (int how = 0; how < 5; ++how) {
    SCOPED_TRACE(how);
    for (const char* name : {"pipe.tif", "SOCK.EPS"}) {
      const DosResult r = open_how(how, name);
      EXPECT_TRUE(r.carry) << name;
      EXPECT_EQ(r.ax, dos_err_access_denied) << name;
    }
    for (const char* name : {"NULL.TIF", "ZERO.DAT"}) {
      const DosResult r = open_how(how, name);
      ASSERT_FALSE(r.carry) << name;
      EXPECT_TRUE(dos_ioctl_info(r.ax).dx & dos_dev_char) << name;
      char buf[8];
      if (how != 0) {
        EXPECT_EQ(dos_write(r.ax, "data", 4).ax, 4) << name;
      }
      if (how != 1) {
        EXPECT_EQ(dos_read(r.ax, buf, sizeof buf).ax, 0) << name;  // /dev/zero too: never opened
      }
      EXPECT_FALSE(dos_close(r.ax).carry);
    }
  }
  EXPECT_EQ(crit.count, 0);
  char byte;
  // With a writer still present and O_NONBLOCK set, reading an empty FIFO fails with -1. A single
  // stray byte from any of the refused opens would make it return 1.
  EXPECT_EQ(read(held, &byte, 1), -1);  // nothing reached the FIFO
  close(held);
  struct stat st = {};
  // lstat looks at the link itself; stat would follow it to /dev/null and could not tell whether
  // the link had survived.
  EXPECT_EQ(lstat(host('C', "NULL.TIF").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // still the link, not a file made in its place
}

TEST_F(Dos, HandlesRunOutAtTwenty) {
  put_file(host('C', "f"), "");
  int opened = 0;
  // The result is kept outside the loop because the open that ends it carries the error code. None
  // of the handles is closed, so each open takes a new one.
  DosResult r{};
  while (!(r = dos_open("F", dos_access_read)).carry) ++opened;
  EXPECT_EQ(opened, 15);  // 20 less the five predefined handles
  EXPECT_EQ(r.ax, dos_err_too_many_open);
}

TEST_F(Dos, SeekReadWriteAndTruncate) {
  const DosResult h = dos_create("F.BIN", 0);
  ASSERT_FALSE(h.carry);
  EXPECT_EQ(dos_write(h.ax, "0123456789", 10).ax, 10);
  // Four back from the end of ten bytes is offset 6, which leaves "6789" to read. The read below
  // asks for 8 and gets 4, and the zeroed buffer supplies the end of the string.
  DosResult s = dos_seek(h.ax, dos_seek_end, -4);
  EXPECT_FALSE(s.carry);
  EXPECT_EQ(s.ax | s.dx << 16, 6u);
  char buf[8] = {};
  EXPECT_EQ(dos_read(h.ax, buf, 8).ax, 4);
  EXPECT_STREQ(buf, "6789");
  // 10 - 77 is negative, so the seek has to fail. The call after it fails for another reason: 3 is
  // not one of the three origins.
  s = dos_seek(h.ax, dos_seek_end, -77);  // before the start of a short file
  EXPECT_TRUE(s.carry);
  EXPECT_TRUE(dos_seek(h.ax, 3, 0).carry);
  dos_seek(h.ax, dos_seek_set, 3);
  // The position is 3, so a write of no bytes cuts the file there and leaves "012". A caller must
  // not issue an empty write in the middle of a file it means to keep.
  EXPECT_EQ(dos_write(h.ax, "", 0).ax, 0);  // count 0 truncates here
  dos_close(h.ax);
  EXPECT_EQ(get_file(host('C', "F.BIN")), "012");
  // Past 64 KB, the position comes back in DX:AX.
  const int fd = open(host('C', "F.BIN").c_str(), O_WRONLY);
  // Extending the file on the host gives an end position that needs both words: 0x12345 comes back
  // as DX 0x1 and AX 0x2345.
  ASSERT_EQ(ftruncate(fd, 0x12345), 0);
  close(fd);
  const DosResult o = dos_open("F.BIN", dos_access_read);
  s = dos_seek(o.ax, dos_seek_end, 0);
  EXPECT_EQ(s.dx, 0x1);
  EXPECT_EQ(s.ax, 0x2345);
  // 0x40 is the bit that stays set while the file has not been written through the handle, and the
  // low bits hold the drive counted from 0, so 2 is C.
  EXPECT_EQ(dos_ioctl_info(o.ax).dx, 0x42);  // drive C, not written
  dos_close(o.ax);
}

// ---- file time ----------------------------------------------------------------------------

void set_mtime(const std::string& path, time_t sec, long nsec) {
  const timespec t[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

TEST_F(Dos, WritingBackTheReadTimeRestoresTheExactStamp) {
  const std::string f = host('C', "F.BIN");
  put_file(f, "content");
  // DOS keeps time in steps of two seconds, so neither the odd second nor the fraction fits in CX
  // and DX. Getting them back exactly means the host stamp must be recognised from the unchanged
  // DOS value, not rebuilt from it.
  set_mtime(f, 1700000001, 123456789);
  const DosResult h = dos_open("F.BIN", dos_access_read_write);
  const DosResult t = dos_get_file_time(h.ax);
  ASSERT_FALSE(t.carry);
  dos_seek(h.ax, dos_seek_end, 0);
  // The write moves the host's modification time, so the stamp checked at the end can only come
  // from the call that sets it.
  dos_write(h.ax, "more", 4);
  ASSERT_FALSE(dos_set_file_time(h.ax, t.cx, t.dx).carry);
  dos_close(h.ax);
  EXPECT_EQ(host_mtime(f).tv_sec, 1700000001);
  EXPECT_EQ(host_mtime(f).tv_nsec, 123456789);
  EXPECT_EQ(get_file(f), "contentmore");

  // Another value is set as given, to DOS's two seconds.
  const DosResult h2 = dos_open("F.BIN", dos_access_read_write);
  // The fields are packed as hour, minute and half-seconds, then year since 1980, month and day.
  // 10:30:20 becomes 0x53CA and 3 February 2001 becomes 0x2A43.
  const uint16_t time = 10 << 11 | 30 << 5 | 20 / 2, date = (2001 - 1980) << 9 | 2 << 5 | 3;
  dos_set_file_time(h2.ax, time, date);
  const DosResult back = dos_get_file_time(h2.ax);
  EXPECT_EQ(back.cx, time);
  EXPECT_EQ(back.dx, date);
  dos_close(h2.ax);
  EXPECT_EQ(host_mtime(f).tv_nsec, 0);
}

TEST_F(Dos, RunningProgramIsReplacedWholeAtClose) {
  const std::string f = host('C', "DORVAS.EXE");
  put_file(f, std::string(1000, 'x') + "OLDBLOCK");
  // An uncommon mode shows that the permissions were copied to the replacement and are not just
  // the defaults for a new file.
  chmod(f.c_str(), 0751);
  set_mtime(f, 1600000000, 987654321);
  struct stat before = {};
  stat(f.c_str(), &before);
  dos_set_running_program(f.c_str());

  const DosResult h = dos_open("DORVAS.EXE", dos_access_read_write);
  ASSERT_FALSE(h.carry);
  const DosResult t = dos_get_file_time(h.ax);
  dos_seek(h.ax, dos_seek_end, -8);
  char old[8];
  EXPECT_EQ(dos_read(h.ax, old, 8).ax, 8);
  // The read moved the position to the end, 1008, so it must go back to 1000 for the new block to
  // replace the old one instead of being appended.
  dos_seek(h.ax, dos_seek_end, -8);
  EXPECT_EQ(dos_write(h.ax, "NEWBLOCK", 8).ax, 8);
  EXPECT_EQ(get_file(f).substr(1000), "OLDBLOCK");  // untouched until close
  // The time is set on the handle while the changes are still apart from the real file, and it has
  // to be carried over to the file that takes the name at close.
  dos_set_file_time(h.ax, t.cx, t.dx);
  ASSERT_FALSE(dos_close(h.ax).carry);

  struct stat after = {};
  stat(f.c_str(), &after);
  EXPECT_EQ(get_file(f), std::string(1000, 'x') + "NEWBLOCK");
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
  EXPECT_EQ(after.st_mode & 07777, 0751u);
  EXPECT_EQ(after.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(after.st_mtim.tv_nsec, 987654321);
  // The replacement must not leave a working copy beside the program.
  EXPECT_EQ(listing(sim_drive_dir('C')), std::vector<std::string>{"DORVAS.EXE"});
}

// A running program file is refused for writing like any other file it may not be written,
// though its writes would go to a copy: read-only for everyone, or (checked as an ordinary
// user, for root writes any file) someone else's.
TEST_F(Dos, RunningProgramThatMayNotBeWrittenIsRefused) {
  const std::string f = host('C', "DORVAS.EXE");
  const std::string drive = sim_drive_dir('C');
  // The drive directory is opened to everyone and its parent made searchable, so the other user
  // can reach the file and the refusal comes from the file's own mode.
  chmod(drive.c_str(), 0777);
  chmod(drive.substr(0, drive.rfind('/')).c_str(), 0755);
  struct Case {
    mode_t mode;
    bool as_other_user;
  };
  // Mode 0555 has no write bit for anyone, so the open must be refused even when the test runs as
  // root, whom the host itself would let through.
  for (const Case& c : {Case{0555, false}, Case{0755, true}}) {
    if (c.as_other_user && geteuid() != 0) continue;  // only root can become someone else
    put_file(f, "ORIGINAL");
    chmod(f.c_str(), c.mode);
    dos_set_running_program(f.c_str());
    // The open runs in a child because giving up root cannot be undone in the process that does
    // it. The child leaves through _exit so that it does not run the rest of the test program.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group is changed first: once the user is no longer root, setgid would be refused.
      // Status 9 separates a failed change of user from a wrong result of the open.
      if (c.as_other_user && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(9);
      const DosResult h = dos_open("DORVAS.EXE", dos_access_read_write);
      if (!h.carry) {
        dos_write(h.ax, "NEW", 3);
        dos_close(h.ax);
      }
      // Status 0 needs both the carry and the access-denied code; a successful open or any other
      // error gives 1.
      _exit(h.carry && h.ax == dos_err_access_denied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << std::oct << c.mode;
    EXPECT_EQ(get_file(f), "ORIGINAL") << std::oct << c.mode;
    EXPECT_EQ(read_all("DORVAS.EXE"), "ORIGINAL");  // reading it is still fine
    // Removing the file lets the next case create it afresh; an ordinary user could not rewrite
    // one left at mode 0555.
    unlink(f.c_str());
  }
}

TEST_F(Dos, RunningProgramBehindALinkIsReplacedWhereItIs) {
  mkdir(host('C', "bin").c_str(), 0777);
  const std::string real = host('C', "bin/dorvas");
  put_file(real, "OLD");
  ASSERT_EQ(symlink(real.c_str(), host('C', "DORVAS.EXE").c_str()), 0);
  // The program is registered by its real path but opened through the link, so the two must be
  // recognised as the same file and the replacement made in bin, not over the link.
  dos_set_running_program(real.c_str());
  const DosResult h = dos_open("DORVAS.EXE", dos_access_read_write);
  EXPECT_EQ(dos_write(h.ax, "NEW", 3).ax, 3);
  ASSERT_FALSE(dos_close(h.ax).carry);
  struct stat st = {};
  ASSERT_EQ(lstat(host('C', "DORVAS.EXE").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(get_file(real), "NEW");
  EXPECT_EQ(listing(host('C', "bin")), std::vector<std::string>{"dorvas"});
}

TEST_F(Dos, CrashWhileEditingTheRunningProgramLeavesItWhole) {
  const std::string f = host('C', "DORVAS.EXE");
  put_file(f, "ORIGINAL");
  dos_set_running_program(f.c_str());
  const DosResult h = dos_open("DORVAS.EXE", dos_access_read_write);
  EXPECT_EQ(dos_write(h.ax, "HALF", 4).ax, 4);
  // The handle is still open here. The step has to discard the unfinished copy, which the single
  // name in the listing confirms.
  pc_run_give_back_steps();  // what a crash signal runs
  EXPECT_EQ(get_file(f), "ORIGINAL");
  EXPECT_EQ(listing(sim_drive_dir('C')), std::vector<std::string>{"DORVAS.EXE"});
}

// ---- errors -------------------------------------------------------------------------------

TEST_F(Dos, HostErrorsMapToDosCodesAndCriticalErrors) {
  dos_set_crit_handler(on_crit);
  struct Case {
    int err;
    DosOp op;
    bool critical;
    uint16_t code;  // DOS error, or the critical-error code in DI
  };
  // The last number has two meanings: for a plain error it is the DOS code returned in AX, for a
  // critical one it is the code given to the handler in DI. EIO shows the direction mattering,
  // with 10 for a write and 11 for a read.
  const Case cases[] = {
      {EEXIST, DosOp::open_write, false, 80}, {ENOENT, DosOp::open_read, false, 2},
      {EACCES, DosOp::open_write, false, 5},  {EPERM, DosOp::write, false, 5},
      {EROFS, DosOp::open_write, true, 0},    {ENXIO, DosOp::read, true, 2},
      {ENODEV, DosOp::open_read, true, 2},    {ENOMEDIUM, DosOp::dir, true, 2},
      {EIO, DosOp::write, true, 10},          {EIO, DosOp::read, true, 11},
  };
  for (const Case& c : cases) {
    crit = {};
    const DosResult r = dos_fail_errno(c.err, 'D', c.op, 2);
    EXPECT_TRUE(r.carry) << c.err;
    EXPECT_EQ(crit.count, c.critical ? 1 : 0) << c.err;
    if (c.critical) {
      // With on_crit installed a critical failure returns carry and AX 0, so a caller must test
      // the carry and not the code. Without a handler, as at the end of this test, the code is
      // dos_err_fail_on_int24.
      EXPECT_EQ(r.ax, 0) << c.err;
      EXPECT_EQ(crit.di, c.code) << c.err;
      EXPECT_EQ(crit.ax & 0xFF, 3) << c.err;    // drive D
      EXPECT_EQ(crit.ax & 0x8000, 0) << c.err;  // a disk
      // Bit 0 of AH tells the handler whether the operation was a write; opening for writing
      // counts as one.
      EXPECT_EQ((crit.ax >> 8) & 1, c.op == DosOp::write || c.op == DosOp::open_write) << c.err;
    } else {
      EXPECT_EQ(r.ax, c.code) << c.err;
    }
  }
  // The last argument is the code used when the host reports a missing name: 2 in the table above
  // for a file, 3 here for a path.
  EXPECT_EQ(dos_fail_errno(ENOENT, 'C', DosOp::open_read, 3).ax, 3);
  dos_set_crit_handler(nullptr);
  EXPECT_EQ(dos_fail_errno(EIO, 'C', DosOp::read, 2).ax, dos_err_fail_on_int24);
}

TEST_F(Dos, EachDriveFaultReachesTheHandlerWithItsWords) {
  put_file(host('C', "F"), "data");
  dos_set_crit_handler(on_crit);
  struct Case {
    SimDriveFault fault;
    const char* what;
    uint16_t ax, di;
  };
  // The low byte 2 is drive C. In the high byte, bit 0 marks a write and the next two bits the
  // disk area: 0x04 is a read in the directory, 0x05 a write there, 0x06 a read of file data and
  // 0x07 a write of it.
  const Case cases[] = {
      {SimDriveFault::not_ready, "open", 0x0402, 2},
      {SimDriveFault::not_ready, "chdir", 0x0402, 2},
      {SimDriveFault::not_ready, "open in a missing directory", 0x0402, 2},
      {SimDriveFault::write_protected, "create", 0x0502, 0},
      {SimDriveFault::io_error, "read", 0x0602, 11},
      {SimDriveFault::io_error, "write", 0x0702, 10},
  };
  for (const Case& c : cases) {
    crit = {};
    // The handle is opened before the fault is set, so that only the operation under test meets
    // it; the fault is lifted again before the close for the same reason.
    const DosResult h = dos_open("F", dos_access_read_write);
    ASSERT_FALSE(h.carry);
    sim_drive_fault('C', c.fault);
    char buf[4];
    const std::string w = c.what;
    // Only the selected branch runs, so there is one disk operation per case and the handler's
    // count must be exactly 1. The open in a missing directory must report the drive, not the
    // path.
    const DosResult r = w == "open"                          ? dos_open("F", dos_access_read)
                        : w == "open in a missing directory" ? dos_open("NODIR\\F", dos_access_read)
                        : w == "chdir"                       ? dos_chdir("\\")
                        : w == "create"                      ? dos_create("G", 0)
                        : w == "read"                        ? dos_read(h.ax, buf, 4)
                                                             : dos_write(h.ax, "x", 1);
    sim_drive_fault('C', SimDriveFault::none);
    dos_close(h.ax);
    EXPECT_TRUE(r.carry) << c.what;
    EXPECT_EQ(r.ax, 0) << c.what;
    EXPECT_EQ(crit.count, 1) << c.what;
    EXPECT_EQ(crit.ax, c.ax) << c.what;
    EXPECT_EQ(crit.di, c.di) << c.what;
    EXPECT_NE(crit.header, nullptr);
  }
  EXPECT_EQ(get_file(host('C', "F")), "data");
  EXPECT_FALSE(host_exists(host('C', "G")));
}

TEST_F(Dos, FullDiskGivesShortWritesWithoutCriticalError) {
  dos_set_crit_handler(on_crit);
  const DosResult h = dos_create("F", 0);
  // The disk takes 60 more bytes. The first write stores 60 of its 100 and the second stores none,
  // both without carry, so a program notices a full disk only by comparing AX with the count it
  // asked for.
  sim_drive_fault('C', SimDriveFault::disk_full, 60);
  char data[100];
  std::memset(data, 'z', sizeof data);
  DosResult r = dos_write(h.ax, data, 100);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 60);
  r = dos_write(h.ax, data, 10);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 0);
  dos_close(h.ax);
  EXPECT_EQ(crit.count, 0);
  EXPECT_EQ(get_file(host('C', "F")).size(), 60u);
}

TEST_F(Dos, FileSizeLimitGivesAShortWrite) {
  // As the host face has it: SIGXFSZ ignored, so the write fails with EFBIG instead.
  const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Only the soft limit is lowered. Keeping the hard limit is what allows an ordinary user to
  // raise it again afterwards.
  const rlimit small{100, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  const DosResult h = dos_create("F", 0);
  char data[150] = {};
  const DosResult first = dos_write(h.ax, data, 150);
  const DosResult second = dos_write(h.ax, data, 10);
  // The limit holds for the whole process, so it is lifted before the first check; otherwise test
  // output sent to a file could be cut off as well.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  dos_close(h.ax);
  EXPECT_FALSE(first.carry);
  EXPECT_EQ(first.ax, 100);
  EXPECT_FALSE(second.carry);
  EXPECT_EQ(second.ax, 0);
}

// ---- console, clock, vectors, exit --------------------------------------------------------

TEST_F(Dos, ConsoleTextAndTheBell) {
  dos_put_char('A');
  // The bell is counted apart and leaves nothing in the console text, while single characters,
  // strings and writes to the stdout handle all join the same text in order.
  dos_put_char(0x07);
  dos_put_char('\n');
  dos_write_stdout("name line\n");
  dos_write(dos_stdout, "xy", 2);
  EXPECT_STREQ(sim_console(), "A\nname line\nxy");
  EXPECT_EQ(sim_bells(), 1);
  EXPECT_TRUE(dos_ioctl_info(dos_stdout).dx & dos_dev_char);
}

TEST_F(Dos, DateAndTimeAreSettableAndFollowVirtualTime) {
  // One second before the new year, a run to 2.5 s after boot carries through every field:
  // 23:59:59 plus 2.5 s is 00:00:01.50 on 1 January 2027.
  sim_set_date_time(2026, 12, 31, 23, 59, 59);
  DosResult d = dos_get_date();
  EXPECT_EQ(d.cx, 2026);
  // The month is in the high byte and the day in the low one. The time is packed likewise: hour
  // and minute in CX, seconds and hundredths in DX.
  EXPECT_EQ(d.dx, 12 << 8 | 31);
  EXPECT_EQ(d.ax & 0xFF, 4);  // a Thursday
  sim_run_until(2500 * sim_ms);
  d = dos_get_date();
  const DosResult t = dos_get_time();
  EXPECT_EQ(d.cx, 2027);
  EXPECT_EQ(d.dx, 1 << 8 | 1);
  EXPECT_EQ(t.cx, 0 << 8 | 0);
  EXPECT_EQ(t.dx, 1 << 8 | 50);  // 1.50 s
}

// There is no return statement because dos_exit does not come back; its code becomes the result of
// sim_run.
int exit_seven(int, char**) { dos_exit(7); }

TEST_F(Dos, VectorsAndExit) {
  const pc_handler old = dos_get_vector(0x1C);
  // A vector is a plain function pointer, so the lambda cannot capture anything. A static variable
  // can be used without a capture.
  static int calls;
  calls = 0;
  dos_set_vector(0x1C, [] { ++calls; });
  pc_int(0x1C);
  EXPECT_EQ(calls, 1);
  dos_set_vector(0x1C, old);
  EXPECT_EQ(dos_get_vector(0x1C), old);
  const char* argv[] = {"x", nullptr};
  EXPECT_EQ(sim_run(exit_seven, 1, argv), 7);
}

TEST_F(Dos, ProgramFileIsShownOnlyInTheStartDirectory) {
  // This directory lies beside the one that serves as drive C, so the program file can only show
  // up on C through dos_set_program_file.
  const std::string elsewhere = std::string(sim_drive_dir('C')) + "/../user";
  mkdir(elsewhere.c_str(), 0777);
  const std::string pf = elsewhere + "/dorvas/DORVAS.EXE";
  const std::string exe = host('C', "built");
  put_file(exe, "the program");
  mkdir(host('C', "sub").c_str(), 0777);
  dos_set_program_file(pf.c_str(), exe.c_str());
  EXPECT_EQ(read_all("SUB\\DORVAS.EXE"), "<error 2>");
  // The failed look in SUB must not have made the file; it is copied from the built program only
  // when the start directory is asked for it.
  EXPECT_FALSE(host_exists(pf));
  EXPECT_EQ(read_all("dorvas.exe"), "the program");  // made on first use
  EXPECT_EQ(get_file(pf), "the program");
  // A real DORVAS.EXE in the start directory wins.
  put_file(host('C', "DORVAS.EXE"), "real one");
  EXPECT_EQ(read_all("DORVAS.EXE"), "real one");
  dos_set_program_file(nullptr, nullptr);
  // With the program file unset and the real one removed, nothing may answer to the name, although
  // the copy made earlier still exists on the host.
  unlink(host('C', "DORVAS.EXE").c_str());
  EXPECT_EQ(read_all("DORVAS.EXE"), "<error 2>");
}

}  // namespace
