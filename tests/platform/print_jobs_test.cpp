// One job per print, on the sim's clock: the one-second gap, the end at the machine's stop,
// the destination's status and reasons, and a job refused at its start or part-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/bios_printer.h"
#include "platform/host/print_jobs.h"
#include "platform/pc.h"
#include "platform/sim/sim.h"

namespace {

// A destination that logs each call and fails where the test says.
struct FakeDest {
  std::string why;             // the reason it gives
  bool ready = true;
  bool refuse_begin = false;
  int busy_begins = 0;         // begin answers busy this many more times
  int refuse_write_at = -1;    // the nth write call (from 0) fails
  int writes = 0;
  std::string job;             // bytes of the open job
  std::vector<std::string> jobs;  // finished jobs
  std::vector<std::string> log;
};

FakeDest fake;
std::vector<std::string> notices;

PrintDest fake_dest() {
  return {
      .check = [](void*, std::string* why) {
        fake.log.push_back("check");
        *why = fake.why;
        return fake.ready ? 0 : -1;
      },
      .begin = [](void*, std::string* why) {
        fake.log.push_back("begin");
        *why = fake.why;
        fake.job.clear();
        if (fake.busy_begins > 0) {
          --fake.busy_begins;
          return print_busy;
        }
        return fake.refuse_begin ? -1 : 0;
      },
      .write = [](void*, const uint8_t* data, size_t size, std::string* why) {
        *why = fake.why;
        if (fake.writes++ == fake.refuse_write_at) return -1;
        fake.job.append(reinterpret_cast<const char*>(data), size);
        return 0;
      },
      .finish = [](void*, std::string*) {
        fake.log.push_back("finish");
        fake.jobs.push_back(fake.job);
        return 0;
      },
      .abandon = [](void*) { fake.log.push_back("abandon"); },
      .ctx = nullptr,
  };
}

class PrintJobs : public testing::Test {
 protected:
  void SetUp() override {
    sim_boot();
    fake = {};
    notices.clear();
    print_jobs_bind(fake_dest(), "LPT1 test", [](const char* text) { notices.push_back(text); });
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

TEST_F(PrintJobs, StatusBetweenPrintsIsTheDestinationsWithEachNewReasonNoticedOnce) {
  fake.ready = false;
  fake.why = "The printer or class does not exist.";
  EXPECT_EQ(bios_printer_status(0), 0x88);  // not selected, I/O error: "Printer is not ready"
  EXPECT_EQ(bios_printer_status(0), 0x88);
  fake.why = "Paused";
  EXPECT_EQ(bios_printer_status(0), 0x88);
  EXPECT_EQ(notices, (std::vector<std::string>{"LPT1 test: The printer or class does not exist.",
                                               "LPT1 test: Paused"}));
  fake.ready = true;
  EXPECT_EQ(bios_printer_status(0), 0x90);
  fake.ready = false;
  EXPECT_EQ(bios_printer_status(0), 0x88);  // not ready again after a ready spell: told again
  EXPECT_EQ(notices.size(), 3u);

  // During a print the status is the job's, without asking the destination per byte.
  fake.ready = true;
  fake.log.clear();
  print(std::string(100, 'x'));
  EXPECT_EQ(bios_printer_status(0), 0x90);
  EXPECT_EQ(std::count(fake.log.begin(), fake.log.end(), "check"), 1);
}

TEST_F(PrintJobs, ARefusedJobIsAnIoErrorForTheRestOfThatPrintOnly) {
  struct Case {
    const char* name;
    bool refuse_begin;
    int refuse_write_at;
    size_t taken;  // bytes that came back without the I/O error
  };
  const Case cases[] = {
      {"refused at its start", true, -1, 0},
      {"refused part-way", false, 1, 2 * 4096 - 1},  // the second chunk fails at its last byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake.why = "client-error-not-possible";
    fake.refuse_begin = c.refuse_begin;
    fake.refuse_write_at = c.refuse_write_at;
    const std::string statuses = print(std::string(3 * 4096, 'x'));
    EXPECT_EQ(statuses.find_first_not_of('\x90'), c.taken);
    EXPECT_EQ(statuses.find_first_not_of('\x98', c.taken), std::string::npos);
    EXPECT_EQ(bios_printer_status(0), 0x98);
    EXPECT_EQ(notices, std::vector<std::string>{"LPT1 test: client-error-not-possible"});
    sim_run_until(pc_now_ns() + 2 * sim_s);
    EXPECT_EQ(fake.log.back(), "abandon");
    EXPECT_TRUE(fake.jobs.empty());

    fake.refuse_begin = false;
    fake.refuse_write_at = -1;
    EXPECT_EQ(print("ok"), "\x90\x90");  // the next print is a new job
    sim_run_until(pc_now_ns() + 2 * sim_s);
    EXPECT_EQ(fake.jobs, std::vector<std::string>{"ok"});
  }
}

// A destination busy with another job: the first byte waits in the latch and the printer
// shows busy until the job opens; a print given up while it waits leaves no job.
TEST_F(PrintJobs, ABusyDestinationHoldsThePrintUntilItsJobOpens) {
  fake.why = "Currently printing another job.";
  fake.busy_begins = 5;  // a second and a quarter of asking
  EXPECT_EQ(bios_printer_write(0, 'a'), 0x10);  // taken into the latch; busy
  const uint64_t before = pc_now_ns();
  EXPECT_EQ(bios_printer_write(0, 'b'), 0x11);  // the BIOS's second runs out first
  EXPECT_EQ(bios_printer_write(0, 'b'), 0x90);  // the program's retry: the job is open
  EXPECT_GE(pc_now_ns() - before, 5 * print_busy_retry_ns);
  print("c");
  sim_run_until(pc_now_ns() + 2 * sim_s);
  EXPECT_EQ(fake.jobs, std::vector<std::string>{"abc"});
  EXPECT_EQ(notices, std::vector<std::string>{"LPT1 test: Currently printing another job."});

  fake.busy_begins = 1000;
  fake.log.clear();
  EXPECT_EQ(bios_printer_write(0, 'x'), 0x10);
  EXPECT_EQ(bios_printer_write(0, 'y'), 0x11);  // and the program gives up (ESC)
  sim_run_until(pc_now_ns() + 3 * sim_s);
  EXPECT_EQ(fake.log.back(), "abandon");
  EXPECT_EQ(fake.jobs.size(), 1u);
  const size_t asked = fake.log.size();
  sim_run_until(pc_now_ns() + 3 * sim_s);
  EXPECT_EQ(fake.log.size(), asked);  // nobody asks any more
}

}  // namespace
