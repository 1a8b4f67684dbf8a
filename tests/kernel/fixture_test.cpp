/*
 * Brings the kernel up twice in one process and checks that its log works both times, and its
 * tasks and background hooks the first time.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "kernel_fixture.h"
#include "useful/bg.h"
#include "useful/log.h"
#include "useful/task.h"

namespace {
std::atomic<int> ticks{0};
void Tick() { ticks.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

TEST(KernelScope, BringsUpLogTasksAndBackground) {
  {
    ztest::KernelScope k(true);
    EXPECT_STREQ(TaskGetName(TaskGetID()), "<main>");
    LogReport("hello %d", 7);
    // Tick runs on another thread, hence the atomic; three ticks show that the hook repeats.
    BGHook(Tick, 1);
    while (ticks.load() < 3) TaskSleep(5);
    BGUnHook(Tick);
    EXPECT_NE(k.LogText().find("\r\nhello 7"), std::string::npos);
  }
  // A second bring-up in the same process works as the first.
  ztest::KernelScope again;
  LogReport("second");
  EXPECT_NE(again.LogText().find("\r\nsecond"), std::string::npos);
}
