#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "death.h"
#include "useful/bg.h"
#include "useful/log.h"
#include "useful/task.h"

namespace {

std::mutex order_lock;
std::string order;
void Mark(char c) {
  std::lock_guard<std::mutex> g(order_lock);
  if (order.size() < 4000) order += c;
}
void A() { Mark('A'); }
void B() { Mark('B'); }
void C() { Mark('C'); }
void G() { Mark('G'); }
void F() { Mark('F'); }
void Nop() {}

// One tick's calls, taken from the middle of a run of ticks.
std::string OneTick(size_t hooks) {
  order_lock.lock();
  order.clear();
  order_lock.unlock();
  std::string tick;
  ztest::WaitFor([&] {
    std::lock_guard<std::mutex> g(order_lock);
    if (order.size() >= 3 * hooks) tick = order.substr(hooks, hooks);
    return !tick.empty();
  });
  return tick;
}

}  // namespace

TEST(BG, HooksRunInPriorityOrderNewestFirst) {
  ztest::KernelScope k(true);
  BGHook(A, 1);
  BGHook(B, 0);
  BGHook(C, 1);
  BGHook(G, 2);  // runs before the sentinel
  std::string tick = OneTick(4);
  EXPECT_EQ(tick, "BCAG");
  BGUnHook(A);
  BGUnHook(B);
  BGUnHook(C);
  BGUnHook(G);
}

TEST(BG, UnhookRemovesTheFirstOfTwo) {
  ztest::KernelScope k(true);
  BGHook(F, 1);
  BGHook(G, 1);
  BGHook(F, 0);
  EXPECT_EQ(OneTick(3), "FGF");
  BGUnHook(F);
  EXPECT_EQ(OneTick(2), "GF");
  BGUnHook(F);
  BGUnHook(G);
}

// The fatal cases run in a forked child, which starts its own background
// task (a child has no other threads, and a lock another thread held at the
// fork would never be released).
TEST(BG, UnhookOfAFunctionNotHookedIsFatal) {
  ztest::KernelScope k;
  EXPECT_FATAL_LOGGED(
      k,
      {
        BGBegin();
        BGHook(F, 1);
        BGUnHook(G);
      },
      "ASSERTION FAILURE: BGUnHook(): Can't find func matching 0x");
}

void FillHooks() {
  BGBegin();
  for (int i = 0; i < 15; i++) BGHook(Nop, 0);
  BGHook(Nop, 1);
}

TEST(BG, ListLimitsAndPriorities) {
  ztest::KernelScope k;
  EXPECT_FATAL_LOGGED(
      k,
      {
        BGBegin();
        BGHook(Nop, 3);
      },
      "ASSERTION FAILURE: (");
  EXPECT_FATAL_LOGGED(k, FillHooks(), "ASSERTION FAILURE: BGHook(): Too many hooks, increase MAX_HOOKS!");
  EXPECT_EQ(k.LogText().find("Too many hooks", k.LogText().find("Too many hooks") + 1), std::string::npos);
}

TEST(BG, EndWithAHookLeftIsFatal) {
  ztest::KernelScope k;
  EXPECT_FATAL_LOGGED(
      k,
      {
        BGBegin();
        BGHook(Nop, 1);
        BGEnd();
      },
      "BGEnd(): Someone didn't free their hook!");
}

// After BGUnHook returns, the hook is neither running nor called again.
TEST(BG, UnhookWaitsForTheRunningTick) {
  ztest::KernelScope k(true);
  static std::atomic<bool> inside{false};
  static std::atomic<int> calls{0};
  auto slow = [] {
    inside = true;
    TaskSleep(3);
    calls++;
    inside = false;
  };
  BGHook(slow, 0);
  while (calls.load() < 3) TaskSleep(1);
  while (!inside.load()) {
  }
  BGUnHook(slow);
  EXPECT_FALSE(inside.load());
  int n = calls.load();
  TaskSleep(50);
  EXPECT_EQ(calls.load(), n);
}

TEST(BG, RunsOnItsOwnTask) {
  ztest::KernelScope k(true);
  static std::atomic<const char*> name{nullptr};
  auto who = [] { name = TaskGetName(TaskGetID()); };
  BGHook(who, 1);
  while (!name.load()) TaskSleep(1);
  BGUnHook(who);
  EXPECT_STREQ(name.load(), "BGTask");
}
