// The host face's fixed tables: a full one aborts naming it.
#include <gtest/gtest.h>

#include <poll.h>

#include <utility>

#include "platform/host/host.h"

namespace {

void on_ready(void*, int, short) {}

template <int N>
void idle_hook() {}
// Each N makes a separate function, so the sequence 0 to 4 registers five distinct hooks, one past
// the four slots.
template <int... N>
void add_idle_hooks(std::integer_sequence<int, N...>) {
  (host_on_idle(idle_hook<N>), ...);
}

TEST(HostClockDeathTest, FullTablesAbortNamingTheTable) {
  struct Case {
    const char* message;
    void (*run)();
  };
  const Case cases[] = {
      {"watched descriptors: all 16 in use",
       [] {
         // Both ends count: 1000 to 1016 is 17 descriptors, one past the 16 slots.
         for (int fd = 1000; fd <= 1016; ++fd) host_watch_fd(fd, POLLIN, on_ready, nullptr);
       }},
      {"idle hooks: all 4 in use", [] { add_idle_hooks(std::make_integer_sequence<int, 5>{}); }},
  };
  // Each run fills its table in a child process, so this process's tables stay untouched.
  for (const Case& c : cases) EXPECT_DEATH(c.run(), c.message);
}

}  // namespace
