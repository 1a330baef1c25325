// A print through the host's --lpt1 FILE binding: the file holds exactly the expected stream,
// and a second print is appended after the first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures.h"
#include "host_files.h"
#include "link/capture.h"
#include "link/ticks.h"
#include "output/printer.h"
#include "platform/host/host.h"
#include "platform/host/machine/options.h"
#include "platform/host/printer/printer.h"
#include "platform/pc.h"
#include "print_streams.h"
#include "shell/shell_state.h"

namespace {

// The CPU idles a while, as after every print: the print is over and in the file.
void idle_a_moment() {
  const uint64_t until = pc_now_ns() + 1000000;
  while (pc_now_ns() < until) pc_idle();
}

Bytes read_file(const std::string& path) {
  const std::string s = get_file(path);
  return Bytes(s.begin(), s.end());
}

TEST(PrinterHost, PrintToAFileYieldsTheExpectedStream) {
  const HostTempDir dir("dorvas-print");
  ASSERT_FALSE(dir.path.empty());
  const std::string path = dir.path + "/LPT1.PRN";
  for (const BlankPrint& c : blank_prints) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << c.printer_type);
    std::remove(path.c_str());
    host_boot();
    MachineOptions opts{};
    opts.lpt1 = path.c_str();
    ASSERT_EQ(host_printer_boot(opts), 0);
    esc_watch_off();
    kbd_hook_install();
    shell.prn_init_pending = 1;
    settings.printer_type = c.printer_type;
    std::memset(lcd_image.bytes, 0, sizeof lcd_image.bytes);
    EXPECT_EQ(prn_ready(), 0x10);
    EXPECT_EQ(prn_picture(c.kind, c.printer_type), 0);
    idle_a_moment();
    EXPECT_EQ(read_file(path), c.blank(true));
    EXPECT_EQ(prn_picture(c.kind, c.printer_type), 0);
    idle_a_moment();
    Bytes both = c.blank(true);
    const Bytes second = c.blank(false);
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(read_file(path), both);
    kbd_hook_remove();
  }
  MachineOptions none{};
  host_printer_boot(none);
}

}  // namespace
