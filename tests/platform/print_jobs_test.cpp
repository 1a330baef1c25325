// One job per print, on the sim's clock: the one-second gap, the end at the machine's stop,
// and the destination's last known state as the printer's status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bios_printer.h"
#include "platform/host/printer/print_jobs.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"

namespace {

// A destination that keeps what it is given and reads as the test says.
struct FakeDest {
  bool ready = true;
  int asked = 0;
  std::vector<std::string> jobs;
};

FakeDest fake;

class PrintJobs : public testing::Test {
 protected:
  void SetUp() override {
    sim_boot();
    fake = {};
    print_jobs_bind(
        {.ready =
             [](void*) {
               ++fake.asked;
               return fake.ready;
             },
         .take = [](void*,
                    std::vector<uint8_t>&& print) { fake.jobs.emplace_back(print.begin(), print.end()); },
         .ctx = nullptr});
  }
  // Each byte of text through INT 17h; the statuses it returned.
  static std::string print(const std::string& text) {
    std::string statuses;
    for (char c : text) statuses += static_cast<char>(bios_printer_write(0, static_cast<uint8_t>(c)));
    return statuses;
  }
};

TEST_F(PrintJobs, AGapOfOneSecondEndsAPrintAndNothingShorterDoes) {
  EXPECT_EQ(print("ab"), "\x90\x90");
  sim_run_until(pc_now_ns() + print_gap_ns - sim_ms);  // just under the gap: the same print
  EXPECT_EQ(print("c"), "\x90");
  sim_run_until(pc_now_ns() + print_gap_ns - sim_ms);
  EXPECT_TRUE(fake.jobs.empty());
  sim_run_until(pc_now_ns() + 2 * sim_ms);
  ASSERT_EQ(fake.jobs, std::vector<std::string>{"abc"});

  sim_run_until(pc_now_ns() + 3 * sim_s);  // the next print, three seconds on
  print("de");
  sim_run_until(pc_now_ns() + 3 * sim_s);
  EXPECT_EQ(fake.jobs, (std::vector<std::string>{"abc", "de"}));
}

TEST_F(PrintJobs, TheMachinesStopEndsTheOpenPrintAtOnce) {
  print("last");
  pc_run_stop_steps();
  EXPECT_EQ(fake.jobs, std::vector<std::string>{"last"});
  sim_run_until(pc_now_ns() + 2 * sim_s);
  EXPECT_EQ(fake.jobs.size(), 1u);  // the gap timer does not end it twice
}

TEST_F(PrintJobs, StatusBetweenPrintsIsTheDestinationsLastKnownStateAndDuringOneTheJobs) {
  fake.ready = false;
  EXPECT_EQ(bios_printer_status(0), 0x88);  // not selected, I/O error: "Printer is not ready"
  fake.ready = true;
  EXPECT_EQ(bios_printer_status(0), 0x90);

  // A print that has begun goes on whatever the destination's state: it is kept either way.
  print("x");
  fake.ready = false;
  fake.asked = 0;
  EXPECT_EQ(print(std::string(100, 'x')), std::string(100, '\x90'));
  EXPECT_EQ(fake.asked, 0);
  sim_run_until(pc_now_ns() + 2 * sim_s);
  EXPECT_EQ(fake.jobs, std::vector<std::string>{std::string(101, 'x')});
  EXPECT_EQ(bios_printer_status(0), 0x88);
}

}  // namespace
