// The program entry, switches, exit and the settings block, run on the sim's drives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/settings_block.h"
#include "host_files.h"
#include "platform/dos.h"
#include "platform/sim/sim.h"
#include "platform/sim/sim_drives.h"
#include "shell/shell_state.h"
#include "shell_fixture.h"

namespace {

const std::string program_body(300, '\x90');  // stands for the program's code

// Composes a block with the program's own cfg_block_compose, so expected bytes follow whatever
// layout the program writes. The string is built with an explicit length because the block holds
// NUL bytes, which would otherwise cut it short.
std::string block(int port, int printer, const std::string& path) {
  uint8_t b[cfg_block_size];
  cfg_block_compose(b, static_cast<int16_t>(port), static_cast<int16_t>(printer), path.c_str());
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// A modification time down to the nanosecond. A time put back only to the second would compare
// unequal to the 111222333 ns that program_file sets.
struct Stamp {
  time_t sec;
  long nsec;
  bool operator==(const Stamp&) const = default;
};

Stamp stamp(const std::string& path) {
  const timespec t = host_mtime(path);
  return {t.tv_sec, t.tv_nsec};
}

// Tests here boot the sim, usually put a program file on drive C, let run() take the program from
// start to exit, then inspect what is left: the globals settings and shell, the sim's console and
// the file on the host. A test calls program_file before tail() or reboot(), since both work on
// the path it leaves in exe.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override { sim_boot(); }

  // DORVAS.EXE in C:\ with the given contents and a time stamp with nanoseconds.
  void program_file(const std::string& contents, const char* name = "DORVAS.EXE") {
    exe = host('C', name);
    put_file(exe, contents);
    // The two entries are access and modification time. They have to be set after put_file, whose
    // write gives the file a fresh time.
    const timespec t[2] = {{1500000000, 111222333}, {1500000000, 111222333}};
    utimensat(AT_FDCWD, exe.c_str(), t, 0);
  }

  // The exit keys are queued before sim_run, which returns only once the program has ended: X one
  // second from now, Y 100 ms later. The closing null pointer in argv is not counted in argc,
  // hence size() - 1.
  int run(std::initializer_list<const char*> args) {
    std::vector<const char*> argv{"DORVAS"};
    argv.insert(argv.end(), args);
    argv.push_back(nullptr);
    quit_keys();
    return sim_run(dorvas_main, static_cast<int>(argv.size() - 1), argv.data());
  }

  // The block at the end of the program file.
  std::string tail() const {
    // A file smaller than a block gives an empty string, so a comparison fails cleanly instead of
    // the unsigned subtraction wrapping round.
    const std::string f = get_file(exe);
    return f.size() < cfg_block_size ? "" : f.substr(f.size() - cfg_block_size);
  }

  // A new boot (a new sim drive) with the program file carried over, time stamp and all.
  void reboot() {
    // Contents, name and time must be read before sim_boot, because exe points into the old
    // drive's folder. The + 1 skips the slash after that folder, leaving a name relative to the
    // drive, subfolder included.
    const std::string contents = get_file(exe);
    const std::string name = exe.substr(std::string(sim_drive_dir('C')).size() + 1);
    struct stat st = {};
    stat(exe.c_str(), &st);
    sim_boot();
    exe = host('C', name);
    put_file(exe, contents);
    const timespec t[2] = {st.st_mtim, st.st_mtim};
    utimensat(AT_FDCWD, exe.c_str(), t, 0);
  }

  std::string exe;
};

TEST_F(Shell, SwitchesAreWholeFoldedAndTheFirstWins) {
  struct Case {
    std::vector<const char*> args;
    int port, printer;
  };
  // The stored block has port 3 and printer 1, so a result of 3, 1 means no switch changed
  // anything: c12, -c1 and the like match nothing. With lj before ep the printer stays 1, since
  // the later ep is ignored; ep alone gives 0.
  const std::vector<Case> cases = {
      {{}, 3, 1},
      {{"c1"}, 1, 1},
      {{"C1"}, 1, 1},
      {{"c12", "-c1", "/c1", "com1", "c"}, 3, 1},
      {{"ep"}, 3, 0},
      {{"lj", "ep"}, 3, 1},
      {{"ep", "lj"}, 3, 0},
      {{"c2", "c3"}, 2, 1},
      {{"Ep", "junk", "C4"}, 4, 0},
  };
  for (const Case& c : cases) {
    sim_boot();
    program_file(program_body + block(3, 1, "C:\\"));
    // The arguments are assembled here because run() takes an initializer_list, which a vector
    // cannot become.
    std::vector<const char*> argv{"DORVAS"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(nullptr);
    quit_keys();
    EXPECT_EQ(sim_run(dorvas_main, static_cast<int>(argv.size() - 1), argv.data()), 0);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.printer_type, c.printer);
    // What differs from the block is stored at exit, in place.
    EXPECT_EQ(tail(), block(c.port, c.printer, "C:\\"));
    EXPECT_EQ(get_file(exe).size(), program_body.size() + cfg_block_size);
  }
}

TEST_F(Shell, NormalEndWritesTheNameAndNotice) {
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(std::string(sim_console()), std::string(name_and_notice) + "\n");
  const char* nl = std::strchr(name_and_notice, '\n');
  ASSERT_NE(nl, nullptr);
  EXPECT_EQ(std::string(name_and_notice, nl), "DORVAS 1.0");
  EXPECT_EQ(std::strlen(nl + 1), 72u);
  // Read after the program has ended: its critical error handler is still the installed one.
  EXPECT_EQ(dos_get_crit_handler(), critical_error_handler);
}

TEST_F(Shell, MissingBlockIsAppendedOnceAndThenLeftAlone) {
  program_file(program_body);
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(settings.port, 1);
  EXPECT_EQ(get_file(exe), program_body + block(1, 0, "C:\\"));
  const Stamp first = stamp(exe);
  EXPECT_EQ(first, (Stamp{1500000000, 111222333}));  // the time stamp it had, exactly

  // The second run starts from the file the first one left. A block that was not recognised would
  // be appended again and show up as extra length.
  reboot();
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(get_file(exe), program_body + block(1, 0, "C:\\"));
  EXPECT_EQ(stamp(exe), first);
}

TEST_F(Shell, InvalidPortByteGivesPortOneAndStays) {
  std::string b = block(1, 1, "C:\\");
  // Ports run from 1 to 4, so 7 is out of range. The program runs with port 1, but that
  // substitution alone does not count as a change to store.
  b[cfg_port_offset] = 7;
  program_file(program_body + b);
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(settings.port, 1);
  EXPECT_EQ(settings.printer_type, 1);  // the other bytes are still used
  EXPECT_EQ(tail(), b);                 // nothing changed: the 7 stays
  EXPECT_EQ(stamp(exe), (Stamp{1500000000, 111222333}));
}

TEST_F(Shell, StoredPathThatIsGoneGivesTheStartDirectory) {
  mkdir(host('C', "work").c_str(), 0777);
  ASSERT_FALSE(dos_chdir("\\WORK").carry);
  // C:\MERIDA does not exist on the drive, so the data directory falls back to C:\WORK. That
  // differs from the stored path, so the block is rewritten at exit.
  program_file(program_body + block(2, 0, "C:\\MERIDA\\DORVAS"), "work/DORVAS.EXE");
  EXPECT_EQ(run({}), 0);
  EXPECT_STREQ(settings.data_dir, "C:\\WORK");
  EXPECT_EQ(tail(), block(2, 0, "C:\\WORK"));
}

TEST_F(Shell, StoredPathOnAnotherDriveAndBackAtExit) {
  sim_drive_add('D');
  mkdir(host('D', "Data").c_str(), 0777);
  mkdir(host('C', "start").c_str(), 0777);
  ASSERT_FALSE(dos_chdir("\\START").carry);
  program_file(program_body + block(1, 0, "D:\\DATA"), "start/DORVAS.EXE");
  EXPECT_EQ(run({}), 0);
  EXPECT_STREQ(settings.data_dir, "D:\\DATA");  // the program ran there
  char dir[64];
  // dos_getcwd counts drives from 1, with 0 for the current one, so 4 is D. dos_get_drive below
  // counts from 0, where 2 is C.
  dos_getcwd(4, dir);
  EXPECT_STREQ(dir, "DATA");
  // And the user is back where they started.
  EXPECT_EQ(dos_get_drive().ax, 2);
  dos_getcwd(0, dir);
  EXPECT_STREQ(dir, "START");
  EXPECT_EQ(shell.current_drive, 'C');
  EXPECT_EQ(tail(), block(1, 0, "D:\\DATA"));  // unchanged: nothing written
  EXPECT_EQ(stamp(exe), (Stamp{1500000000, 111222333}));
}

TEST_F(Shell, SixtySixCharacterPathRoundTrips) {
  const std::string a(40, 'A'), b(22, 'B');
  mkdir(host('C', a).c_str(), 0777);
  mkdir(host('C', a + "/" + b).c_str(), 0777);
  const std::string path = "C:\\" + a + "\\" + b;
  // 3 for the drive and root, 40, 1 for the backslash and 22 make 66, which with its NUL exactly
  // fills the 67 path bytes.
  ASSERT_EQ(path.size(), 66u);
  program_file(program_body + block(1, 0, path));
  // The c2 switch makes the settings differ from the block, which forces a write and so tests
  // storing the long path as well as reading it.
  EXPECT_EQ(run({"c2"}), 0);
  EXPECT_EQ(std::string(settings.data_dir), path);
  const std::string t = tail();
  EXPECT_EQ(t, block(2, 0, path));
  EXPECT_EQ(t[cfg_block_size - 1], '\0');
  reboot();
  // reboot() carries over only the program file. Without these directories the stored path would
  // be gone and the run would fall back to the start directory.
  mkdir(host('C', a).c_str(), 0777);
  mkdir(host('C', a + "/" + b).c_str(), 0777);
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(std::string(settings.data_dir), path);
  EXPECT_EQ(settings.port, 2);
}

TEST_F(Shell, ShortFileIsNeverChanged) {
  program_file("MOLTARI\0short", "DORVAS.EXE");
  const std::string before = get_file(exe);
  EXPECT_EQ(run({"c3", "lj"}), 0);
  EXPECT_EQ(settings.port, 3);
  EXPECT_EQ(get_file(exe), before);
  EXPECT_EQ(stamp(exe), (Stamp{1500000000, 111222333}));
}

TEST_F(Shell, FailingWritesReportNothingAndKeepTheFile) {
  struct Case {
    SimDriveFault fault;
    uint32_t bytes;
  };
  for (const Case& c : {Case{SimDriveFault::write_protected, 0}, Case{SimDriveFault::disk_full, 0},
                        Case{SimDriveFault::io_error, 0}}) {
    sim_boot();
    program_file(program_body + block(1, 0, "C:\\"));
    const std::string before = get_file(exe);
    sim_drive_fault('C', c.fault, c.bytes);
    // c4 differs from the stored port 1, so the exit has something to write and meets the fault.
    // The exit code is still 0.
    EXPECT_EQ(run({"c4"}), 0);
    EXPECT_EQ(get_file(exe), before);
    EXPECT_EQ(stamp(exe), (Stamp{1500000000, 111222333}));
    EXPECT_EQ(std::string(sim_console()), std::string(name_and_notice) + "\n");  // no prompt
  }
}

TEST_F(Shell, ShortWriteDoesNotPutTheTimeBack) {
  program_file(program_body + block(1, 0, "C:\\"));
  // Here the disk takes 10 bytes before it is full, so the write is cut off part way, unlike the
  // cases above where nothing gets through.
  sim_drive_fault('C', SimDriveFault::disk_full, 10);
  EXPECT_EQ(run({"c4"}), 0);
  EXPECT_NE(stamp(exe), (Stamp{1500000000, 111222333}));
}

TEST_F(Shell, DiskErrorSetsTheFlagAndBothWords) {
  program_file(program_body + block(1, 0, "C:\\"));
  sim_drive_fault('C', SimDriveFault::not_ready);
  EXPECT_EQ(run({"c2"}), 0);
  EXPECT_EQ(shell.crit_flag, 1);
  // The mask keeps bit 15, clear for a disk error, and the low byte, the drive counted from 0. The
  // bits between describe the operation that failed and are left out of the check.
  EXPECT_EQ(shell.crit_device & 0x80FF, 0x0002);  // a disk, drive C
  EXPECT_EQ(shell.crit_code & 0xFF, 2);           // not ready
  EXPECT_EQ(std::string(sim_console()), std::string(name_and_notice) + "\n");
}

TEST_F(Shell, DamagedBlocksGiveDefaultsOrAClampedPath) {
  mkdir(host('C', "sub").c_str(), 0777);
  sim_drive_add('D');
  mkdir(host('D', "data").c_str(), 0777);
  struct Case {
    const char* what;
    std::string path_bytes;  // the 67 path bytes as stored
    int port_byte, printer_byte;
    const char* dir;  // the data directory the program runs in
    int port, printer;
  };
  // Each path is padded to exactly 67 bytes. In the dot dot case, climbing above the root stays at
  // the root, so the path comes down to C:\SUB. Ports 9 and 0 become 1, and printer bytes 0xFF and
  // 2 become 0.
  const std::vector<Case> cases = {
      {"no NUL", std::string(67, 'A'), 2, 1, "C:\\", 2, 1},
      {"high bytes", std::string("C:\\\xC4\xD6\xFF") + std::string(61, '\0'), 2, 0, "C:\\", 2, 0},
      {"dot dot", std::string("C:\\..\\..\\SUB\\..\\..\\SUB") + std::string(45, '\0'), 9, 1, "C:\\SUB", 1, 1},
      {"lower-case drive", std::string("d:\\data") + std::string(60, '\0'), 3, 0xFF, "D:\\DATA", 3, 0},
      {"not a drive", std::string("1:\\SUB") + std::string(61, '\0'), 0, 2, "C:\\", 1, 0},
  };
  for (const Case& c : cases) {
    sim_boot();
    sim_drive_add('D');
    mkdir(host('C', "sub").c_str(), 0777);
    mkdir(host('D', "data").c_str(), 0777);
    std::string b = block(1, 0, "");
    // The raw bytes go in over a composed block because cfg_block_compose takes a C string, which
    // cannot express 67 bytes without a NUL.
    b.replace(cfg_path_offset, 67, c.path_bytes);
    b[cfg_port_offset] = static_cast<char>(c.port_byte);
    b[cfg_printer_offset] = static_cast<char>(c.printer_byte);
    program_file(program_body + b);
    EXPECT_EQ(run({}), 0) << c.what;
    EXPECT_STREQ(settings.data_dir, c.dir) << c.what;
    EXPECT_EQ(settings.port, c.port) << c.what;
    EXPECT_EQ(settings.printer_type, c.printer) << c.what;
    EXPECT_EQ(shell.current_drive, 'C') << c.what;
    // Rewritten in place with the directory in DOS's form; the program is whole.
    const std::string f = get_file(exe);
    ASSERT_EQ(f.size(), program_body.size() + cfg_block_size) << c.what;
    EXPECT_EQ(f.substr(0, program_body.size()), program_body) << c.what;
    // Reading through c_str() stops at the first NUL, so just the path is compared and not the
    // bytes after it.
    EXPECT_EQ(std::string(f.c_str() + program_body.size() + cfg_path_offset), c.dir) << c.what;
  }
}

TEST_F(Shell, StartedAwayFromTheProgramFileUsesDefaultsAndWritesNothing) {
  mkdir(host('C', "app").c_str(), 0777);
  // The file is in C:\APP but the run starts in C:\, so the block's port 3 and printer 1 are not
  // picked up. Port 2 comes from the switch and printer 0 is the default.
  program_file(program_body + block(3, 1, "C:\\APP"), "app/DORVAS.EXE");
  const std::string before = get_file(exe);
  EXPECT_EQ(run({"c2"}), 0);
  EXPECT_EQ(settings.port, 2);
  EXPECT_EQ(settings.printer_type, 0);
  EXPECT_STREQ(settings.data_dir, "C:\\");
  EXPECT_EQ(get_file(exe), before);
  EXPECT_EQ(stamp(exe), (Stamp{1500000000, 111222333}));
}

TEST_F(Shell, ProgramFileIsFoundIgnoringCase) {
  // Port 4 and printer 1 both differ from the defaults of 1 and 0, so seeing them proves the
  // lower-case file was found and read.
  program_file(program_body + block(4, 1, "C:\\"), "dorvas.exe");
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(settings.port, 4);
  EXPECT_EQ(settings.printer_type, 1);
}

TEST_F(Shell, PowerOffStoresChangedSettings) {
  program_file(program_body + block(1, 0, "C:\\"));
  sim_drive_add('D');
  mkdir(host('D', "data").c_str(), 0777);
  // The signal is raised before the run starts and takes effect inside it. An exit code of 128 +
  // SIGTERM, not 0, shows that it ended the run rather than the scripted exit keys.
  pc_raise_signal(SIGTERM);
  EXPECT_EQ(run({"c3"}), 128 + SIGTERM);
  EXPECT_EQ(tail(), block(3, 0, "C:\\"));
  EXPECT_STREQ(sim_console(), "");  // no name line on a power-off
}

TEST_F(Shell, CriticalErrorHandlerRecordsBothWords) {
  // Clears what an earlier test may have left, so the flag can only come from this call. Both
  // words must be kept whole, the high byte 1Ah included.
  shell = {};
  critical_error_handler(0x1A03, 0x000C, nullptr);
  EXPECT_EQ(shell.crit_flag, 1);
  EXPECT_EQ(shell.crit_device, 0x1A03);
  EXPECT_EQ(shell.crit_code, 0x000C);
}

}  // namespace
