// The machine configuration file: what its lines set, what it refuses, and the command line
// over it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_files.h"
#include "platform/host/machine/machine_conf.h"

namespace {

// Writes small configuration files into a temporary directory and checks what the reader makes of
// them. A test sets the shared path, which SetUp points at machine.conf under root, and read()
// then passes that path to machine_conf_read and hands back the code and the text from standard
// error. Code 0 covers both a good file and an absent one; 2 is a refusal with one message. The
// last test goes through machine_conf_fold instead, which finds the file from the environment and
// merges it under options already set.
class MachineConfFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty root the paths below would land at the top of the file system, as
    // "/machine.conf". A fatal failure in SetUp keeps the test body from running.
    ASSERT_FALSE(root.empty());
    path = root + "/machine.conf";
  }

  // Reads path; the code and what went to standard error.
  int read(MachineOptions* file, std::string* err) {
    // The capture spans just this one call, so err holds the message of this read and nothing from
    // an earlier one.
    testing::internal::CaptureStderr();
    const int r = machine_conf_read(path.c_str(), file, "dorvas");
    *err = testing::internal::GetCapturedStderr();
    return r;
  }

  const HostTempDir temp{"dorvas-conf"};
  // Members are initialised in the order they are declared, so temp has to stay above root.
  const std::string root = temp.path;
  std::string path;
};

TEST_F(MachineConfFile, LinesSetBindingsAsTheyStand) {
  put_file(path,
           "# the bench\n"
           "\n"
           "  com1 =   /dev/serial/by-id/usb-FTDI_FT232R-if00-port0,dsr=on   # three-wire cable\n"
           "com2=calc\r\n"
           "lpt1 = cups:Office#2\n"
           "drive = d=/srv/data\n"
           "drive = E=/tmp\n"
           "display = vga-mono\n"
           "drive = D=/var\n"
           "com1 = /dev/ttyUSB1\n"
           "\tcom4 = none");  // no newline at the end
  MachineOptions file;
  std::string err;
  ASSERT_EQ(read(&file, &err), 0) << err;
  EXPECT_STREQ(file.com[0], "/dev/ttyUSB1");  // a later line wins
  EXPECT_EQ(file.com_origin[0].line, 10);
  EXPECT_EQ(file.com_origin[0].from, MachineFrom::file);
  EXPECT_STREQ(file.com[1], "calc");
  EXPECT_EQ(file.com[2], nullptr);
  EXPECT_STREQ(file.com[3], "none");
  EXPECT_STREQ(file.lpt1, "cups:Office#2");  // '#' inside a value is no comment
  EXPECT_STREQ(file.display, "vga-mono");
  ASSERT_EQ(file.drive_count, 2);
  EXPECT_EQ(file.drives[0].letter, 'D');
  EXPECT_STREQ(file.drives[0].dir, "/var");
  EXPECT_EQ(file.drives[0].origin.line, 9);

  // The first com1 line above is overridden by a later one, so its value is checked here alone:
  // blanks before the comment are dropped and ",dsr=on" stays part of the value.
  put_file(path, "com1 = /dev/serial/by-id/usb-FTDI_FT232R-if00-port0,dsr=on   # three-wire cable\n");
  ASSERT_EQ(read(&file, &err), 0);
  EXPECT_STREQ(file.com[0], "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0,dsr=on");

  // The mark is a literal of its own because a hex escape takes as many hex digits as follow it;
  // joined up, the 'c' of com1 would be read into \xBF.
  put_file(path,
           "\xEF\xBB\xBF"
           "com1 = calc\n");  // an editor's byte-order mark
  ASSERT_EQ(read(&file, &err), 0) << err;
  EXPECT_STREQ(file.com[0], "calc");
}

TEST_F(MachineConfFile, BadFilesAreRefusedWithFileAndLine) {
  const struct {
    const char* name;
    // A std::string, since the binary case holds NUL bytes that would end a C string. Its explicit
    // length is 12 for "com1 = calc\n" plus 10 for the bytes after it, 22 in all.
    std::string text;
    // The number is the line at fault. The huge case has none, as the limit is on the whole file:
    // 70000 bytes against 65536.
    std::string message;  // after "dorvas: PATH"
  } cases[] = {
      {"unknown option", "# ok\ncomm1 = /dev/ttyUSB0\n", ":2: unknown option: comm1"},
      {"command-line spelling", "--com1 = calc\n", ":1: unknown option: --com1"},
      {"no '='", "com1 /dev/ttyUSB0\n", ":1: not 'option = value': com1 /dev/ttyUSB0"},
      {"no option", " = calc\n", ":1: not 'option = value': calc"},
      {"no value", "com1 =   # later\n", ":1: option needs a value: com1"},
      {"bad display", "display = hercules\n", ":1: unknown display: hercules"},
      {"bad drive", "drive = CC=/\n", ":1: drive wants X=DIR: CC=/"},
      {"binary",
       std::string("com1 = calc\n\x7f"
                   "ELF\x02\x01\x01\0\0\0",
                   22),
       ":2: not a text file"},
      {"escape in a line", "lpt1 = \x1b]2;owned\a\n", ":1: not a text file"},
      {"long line", "lpt1 = /" + std::string(5000, 'x') + "\n", ":1: line too long"},
      {"huge", std::string(70000, '#'), ": too large for a configuration file (over 64 KiB)"},
  };
  for (const auto& c : cases) {
    put_file(path, c.text);
    MachineOptions file;
    std::string err;
    EXPECT_EQ(read(&file, &err), 2) << c.name;
    // Compared whole, so a second message or a different prefix fails the case too.
    EXPECT_EQ(err, "dorvas: " + path + c.message + "\n") << c.name;
  }
}

TEST_F(MachineConfFile, WhatIsNoFileIsRefusedWithoutWaiting) {
  MachineOptions file;
  std::string err;
  path = root + "/missing.conf";  // no file: nothing set, nothing said
  EXPECT_EQ(read(&file, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(file.com[0], nullptr);

  path = root + "/dir";
  mkdir(path.c_str(), 0755);
  EXPECT_EQ(read(&file, &err), 2);
  EXPECT_EQ(err, "dorvas: " + path + ": Is a directory\n");

  path = root + "/fifo";  // opened without blocking: no writer never hangs the start
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  EXPECT_EQ(read(&file, &err), 2);
  EXPECT_EQ(err, "dorvas: " + path + ": not a regular file\n");

  put_file(root + "/plain", "x");
  path = root + "/plain/machine.conf";  // a file where a directory should be
  EXPECT_EQ(read(&file, &err), 2);
  EXPECT_EQ(err, "dorvas: " + path + ": Not a directory\n");

  if (geteuid() != 0) {  // root reads any file
    path = root + "/secret.conf";
    put_file(path, "com1 = calc\n");
    // Mode 0200 lets the owner write but not read, so the file exists and opening it for reading
    // fails.
    chmod(path.c_str(), 0200);
    EXPECT_EQ(read(&file, &err), 2);
    EXPECT_EQ(err, "dorvas: " + path + ": Permission denied\n");
  }
}

TEST_F(MachineConfFile, TheCommandLineWins) {
  ASSERT_EQ(mkdir((root + "/dorvas").c_str(), 0755), 0);
  put_file(root + "/dorvas/machine.conf",
           "com1 = /dev/ttyUSB0\ncom2 = calc\nlpt1 = out.prn\ndrive = D=/srv\ndrive = E=/tmp\n");
  // The environment belongs to the process, not to the test, so both variables changed here are
  // dealt with again at the end.
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  MachineOptions opts;
  // These fields stand for a command line already parsed: com2 and drive E are taken, while com1,
  // lpt1 and drive D are left for the file to fill.
  opts.com[1] = "none";
  opts.com_origin[1] = {.from = MachineFrom::command_line};
  opts.drives[0] = {.letter = 'E', .dir = "/var", .origin = {.from = MachineFrom::command_line}};
  opts.drive_count = 1;
  ASSERT_EQ(machine_conf_fold(&opts), 0);
  EXPECT_STREQ(opts.com[0], "/dev/ttyUSB0");
  EXPECT_EQ(opts.com_origin[0].line, 1);
  EXPECT_STREQ(opts.com[1], "none");
  EXPECT_EQ(opts.com_origin[1].from, MachineFrom::command_line);
  EXPECT_STREQ(opts.lpt1, "out.prn");
  // The file's E=/tmp loses to the E already there, and its D=/srv is added behind it, so the
  // count goes from 1 to 2.
  ASSERT_EQ(opts.drive_count, 2);  // a letter at a time
  EXPECT_STREQ(opts.drives[0].dir, "/var");
  EXPECT_EQ(opts.drives[1].letter, 'D');

  // Where the file is looked for.
  char where[4096];
  ASSERT_TRUE(machine_conf_path(where, sizeof where));
  EXPECT_EQ(std::string(where), root + "/dorvas/machine.conf");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as XDG says
  const char* home = std::getenv("HOME");
  // Copied before HOME is changed, because setenv may invalidate the pointer that getenv returned.
  const std::string saved_home = home ? home : "";
  setenv("HOME", "/home/u", 1);
  ASSERT_TRUE(machine_conf_path(where, sizeof where));
  EXPECT_STREQ(where, "/home/u/.config/dorvas/machine.conf");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
