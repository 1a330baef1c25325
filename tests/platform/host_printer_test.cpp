// The host's --lpt1 binding: a file is appended to, a full device is a busy printer, a failing
// write is an I/O error, none is a printer that is not selected.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixtures.h"
#include "host_files.h"
#include "platform/bios_printer.h"
#include "platform/host/host.h"
#include "platform/host/notice.h"
#include "platform/host/printer/printer.h"
#include "platform/pc.h"

namespace {

// The CPU idles a while, as after every print: the print is over.
void idle_a_moment() {
  const uint64_t until = pc_now_ns() + 1000000;
  while (pc_now_ns() < until) pc_idle();
}

int boot_lpt1(const std::string& lpt1) {
  MachineOptions opts{};
  opts.lpt1 = lpt1.c_str();
  return host_printer_boot(opts);
}

class HostPrinter : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    host_boot();
  }
  void TearDown() override { boot_lpt1("none"); }
  void print(const char* text) {
    for (const char* p = text; *p; ++p) EXPECT_EQ(bios_printer_write(0, static_cast<uint8_t>(*p)), 0x90);
  }
  const HostTempDir temp{"dorvas-lpt"};
  const std::string dir = temp.path;
};

TEST_F(HostPrinter, FileIsAppendedToAcrossRuns) {
  const std::string path = dir + "/OUT.PRN";
  put_file(path, "old");
  ASSERT_EQ(boot_lpt1(path), 0);
  EXPECT_EQ(bios_printer_status(0), 0x90);
  print("first\r\n");
  ASSERT_EQ(boot_lpt1(path), 0);  // the next run of the machine
  print("second\f");
  idle_a_moment();
  EXPECT_EQ(get_file(path), "oldfirst\r\nsecond\f");
}

// A file takes a print in one write once the CPU idles (the print is over), and what is still
// held goes out when the binding closes.
TEST_F(HostPrinter, AFileTakesEachPrintWholeOnceTheCpuIdles) {
  const std::string path = dir + "/OUT.PRN";
  ASSERT_EQ(boot_lpt1(path), 0);
  print("\x1b@picture\r\n");
  EXPECT_EQ(get_file(path), "");  // still the print's
  idle_a_moment();
  EXPECT_EQ(get_file(path), "\x1b@picture\r\n");
  print("second\f");
  ASSERT_EQ(boot_lpt1("none"), 0);
  EXPECT_EQ(get_file(path), "\x1b@picture\r\nsecond\f");
}

// A file that cannot take a print (here over the size limit) is said at once, and is the I/O
// error of the next byte.
TEST_F(HostPrinter, AFileThatCannotTakeThePrintIsAnIoErrorOnTheNextByte) {
  const std::string path = dir + "/OUT.PRN";
  ASSERT_EQ(boot_lpt1(path), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const rlimit small{.rlim_cur = 4, .rlim_max = saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  print("too long");
  while (host_notice_early()) {
  }
  idle_a_moment();
  const char* said = host_notice_early();  // at once, not a print later
  EXPECT_EQ(std::string(said ? said : "nothing said"),
            "--lpt1 " + path + ": a print was not written whole: File too large");
  EXPECT_EQ(bios_printer_write(0, 'x'), 0x98);
  EXPECT_EQ(bios_printer_write(0, 'y'), 0x90);  // reported once
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  EXPECT_EQ(get_file(path).substr(0, 4), "too ");
}

TEST_F(HostPrinter, NoneAndUnusableBindingsAreNotSelected) {
  EXPECT_EQ(boot_lpt1("none"), 0);
  EXPECT_EQ(bios_printer_status(0), 0x88);
  EXPECT_EQ(bios_printer_write(0, 'x'), 0x88);
  testing::internal::CaptureStderr();
  EXPECT_EQ(boot_lpt1(dir + "/missing/OUT.PRN"), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("--lpt1"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  // Said as every refused binding is, so the screen shows it once taken (its notice row).
  const char* early = host_notice_early();
  ASSERT_NE(early, nullptr);
  EXPECT_NE(std::string(early).find("--lpt1"), std::string::npos);
  EXPECT_EQ(bios_printer_status(0), 0x88);
}

TEST_F(HostPrinter, WriteErrorIsAnIoError) {
  ASSERT_EQ(boot_lpt1("/dev/full"), 0);
  EXPECT_EQ(bios_printer_status(0), 0x90);
  EXPECT_EQ(bios_printer_write(0, 'x'), 0x98);
}

// A device that cannot take more: the byte waits in the port's latch and the printer shows
// busy; the next byte times out after the BIOS's second; once the device drains, the machine
// wakes on "writable" and the latched byte goes out first. (This one waits a real second.)
TEST_F(HostPrinter, FullDeviceIsBusyThenTimesOutThenRecovers) {
  const std::string path = dir + "/lp";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(boot_lpt1(path), 0);
  const int filler = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(filler, 0);
  char block[4096] = {};
  while (write(filler, block, sizeof block) > 0) {
  }
  while (write(filler, block, 1) > 0) {
  }
  close(filler);

  EXPECT_EQ(bios_printer_write(0, 'L'), 0x10);  // taken into the latch; now busy
  EXPECT_EQ(bios_printer_status(0), 0x10);
  const uint64_t before = pc_now_ns();
  EXPECT_EQ(bios_printer_write(0, 'N'), 0x11);
  const uint64_t waited = pc_now_ns() - before;
  EXPECT_GE(waited, lpt_busy_wait_ns);
  EXPECT_LT(waited, 2 * lpt_busy_wait_ns);

  std::string drained;
  char buf[4096];
  ssize_t n;
  while ((n = read(reader, buf, sizeof buf)) > 0) drained.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(bios_printer_write(0, 'N'), 0x90);  // the wait wakes on "writable"
  while ((n = read(reader, buf, sizeof buf)) > 0) drained.append(buf, static_cast<size_t>(n));
  ASSERT_GE(drained.size(), 2u);
  EXPECT_EQ(drained.substr(drained.size() - 2), "LN");
  close(reader);
}

}  // namespace
