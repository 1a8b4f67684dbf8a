#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "death.h"
#include "fake_clock.h"
#include "platform/thread.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"

namespace {

std::atomic<int> runs{0};
void Quick() { runs++; }

// A worker that its owner can pause: it counts, and suspends itself when asked.
std::atomic<uint64_t> work_count{0};
void Worker() {
  while (!TaskStopRequested()) {
    if (TaskSuspendRequested()) TaskSuspend();
    work_count.fetch_add(1, std::memory_order_relaxed);
  }
}

void Spinner() {
  volatile uint64_t x = 0;
  while (!TaskStopRequested()) x = x + 1;
}

}  // namespace

TEST(Task, CreateRunAndDestroy) {
  ztest::KernelScope k;
  runs = 0;
  task_id t = TaskCreate("quick", Quick);
  ASSERT_NE(t, TASKID_INVALID);
  EXPECT_STREQ(TaskGetName(t), "quick");
  // The exited bit is seen before the thread is waited for.
  EXPECT_TRUE(ztest::WaitFor([t] { return TaskHasExited(t); }));
  EXPECT_EQ(runs.load(), 1);
  TaskDestroy(t);
}

TEST(Task, NinthTaskIsFatal) {
  ztest::KernelScope k;
  std::vector<task_id> ts;
  static const char* names[] = {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"};
  for (int i = 0; i < 7; i++) ts.push_back(TaskCreate(names[i], Worker));
  EXPECT_FATAL_LOGGED(k, TaskCreate(names[7], Worker), "Panic : Couldn't alloc task t8--increase task:TASK_N");
  for (auto t : ts) TaskDestroy(t);
}

TEST(Task, IdChecks) {
  ztest::KernelScope k;
  EXPECT_FATAL_LOGGED(k, TaskGetName(5), "ASSERTION FAILURE: Invalid task_id");
  EXPECT_FATAL_LOGGED(k, TaskGetName(0x10008), "ASSERTION FAILURE: task_id out of range");
  task_id timer = TaskCreateTimer("ticker", Quick, 5);
  EXPECT_FATAL_LOGGED(k, TaskRequestSuspend(timer), "\"get_task_info(id)->timer_id == NULL\"");
  EXPECT_FATAL_LOGGED(k, TaskDestroy(timer), "\"get_task_info(id)->timer_id == NULL\"");
  TaskDestroyTimer(timer);
  EXPECT_FATAL_LOGGED(k, TaskSetPriority(7), "Panic : Attempted to set priority of \"<main>\" to 7");
}

TEST(Task, OnlyTheParentDestroys) {
  ztest::KernelScope k;
  static task_id child;
  child = TaskCreate("child", Worker);
  EXPECT_FATAL_LOGGED(
      k,
      {
        TaskCreate("other", [] { TaskDestroy(child); });
        while (true) TaskSleep(10);
      },
      "\"ti->parent == current_taskid()\"");
  TaskDestroy(child);
}

TEST(Task, SuspendResumeAndDestroyWhileSuspended) {
  ztest::KernelScope k;
  work_count = 0;
  task_id t = TaskCreate("worker", Worker);
  EXPECT_FATAL_LOGGED(k, TaskResume(t), "\"(ti->stat & TASK_STAT_SUSPENDED) != 0\"");
  TaskRequestSuspend(t);
  while (!TaskIsSuspended(t)) TaskSleep(1);
  // A second request while suspended changes nothing: after the resume the
  // worker keeps working.
  TaskRequestSuspend(t);
  uint64_t at = work_count.load();
  TaskSleep(20);
  EXPECT_EQ(work_count.load(), at);
  TaskResume(t);
  while (work_count.load() < at + 1000) TaskSleep(1);
  EXPECT_FALSE(TaskIsSuspended(t));
  TaskSleep(5);
  EXPECT_FALSE(TaskIsSuspended(t));
  // Destroying a suspended task resumes it to see its stop request.
  TaskRequestSuspend(t);
  while (!TaskIsSuspended(t)) TaskSleep(1);
  TaskDestroy(t);
}

// The owner takes the worker's objects only while it is suspended, over and
// over, with other work keeping both cores busy.
TEST(Task, SuspendIsSafeUnderLoad) {
  ztest::KernelScope k;
  work_count = 0;
  task_id load1 = TaskCreate("load1", Spinner);
  task_id load2 = TaskCreate("load2", Spinner);
  task_id t = TaskCreate("worker", Worker);
  // A fixed number of rounds; the time limit only stops a hung run.
  int64_t end = PlatNowNs() + 120 * 1000000000LL;
  int rounds = 0, moved = 0;
  while (PlatNowNs() < end && rounds < 200) {
    TaskRequestSuspend(t);
    while (!TaskIsSuspended(t)) PlatSleepMs(0);
    uint64_t a = work_count.load();
    volatile int sink = 0;
    for (int i = 0; i < 20000; i++) sink = i;
    (void)sink;
    if (work_count.load() != a) moved++;
    TaskResume(t);
    uint64_t b = work_count.load();
    while (work_count.load() < b + 10) PlatSleepMs(0);
    rounds++;
  }
  TaskDestroy(t);
  TaskDestroy(load1);
  TaskDestroy(load2);
  EXPECT_EQ(rounds, 200);
  EXPECT_EQ(moved, 0) << "the worker ran while it was reported suspended";
}

TEST(Task, SuspendingWhileHoldingALockIsFatal) {
  ztest::KernelScope k;
  static SyncCookie c;
  c = SyncSafeBegin("held");
  EXPECT_FATAL_LOGGED(
      k,
      {
        task_id t = TaskCreate("holder", [] {
          SAFE_ENTER(c);
          TaskSuspend();
        });
        (void)t;
        while (true) TaskSleep(10);
      },
      "ASSERTION FAILURE: Task \"holder\" suspended itself holding 1 lock(s)");
  SyncSafeEnd(c, __FILE__, __LINE__);
}

TEST(Task, ExitEndsTheThreadAtOnce) {
  ztest::KernelScope k;
  runs = 0;
  task_id t = TaskCreate("exiter", [] {
    TaskExit();
    runs++;
  });
  EXPECT_TRUE(ztest::WaitFor([t] { return TaskHasExited(t); }));
  TaskDestroy(t);
  EXPECT_EQ(runs.load(), 0);
}

namespace {

// A timer task run for a fixed number of calls: call i records the time and
// then takes takes_ms(i) milliseconds (on the fake clock: it advances it;
// on the real one: it sleeps). After the last call the function waits for
// the stop, so the timer runs no cycle beyond those counted.
struct TimedCalls {
  static inline std::vector<int64_t> at;
  static inline int limit = 0;
  static inline bool fake = true;
  static inline int (*takes_ms)(int i) = nullptr;
  static inline std::atomic<bool> done{false};

  static void Fn() {
    int i = (int)at.size();
    if (i >= limit) {
      done = true;
      while (!TaskStopRequested()) PlatSleepMs(1);
      return;
    }
    at.push_back(fake ? ztest::FakeClock::Now() : PlatNowNs());
    int ms = takes_ms(i);
    if (fake)
      ztest::FakeClock::AdvanceMs(ms);
    else if (ms > 0)
      PlatSleepMs(ms);
  }
  // Runs the timer until its last call and destroys it.
  static void Run(int period_ms, int calls, int (*takes)(int), bool on_fake) {
    at.clear();
    at.reserve(calls);
    limit = calls;
    takes_ms = takes;
    fake = on_fake;
    done = false;
    task_id t = TaskCreateTimer("timed", Fn, period_ms);
    while (!done.load()) TaskSleep(1);
    TaskDestroyTimer(t);
  }
  static int64_t GapMs(size_t i) { return (at[i] - at[i - 1]) / 1000000; }
};

int YieldsLogged(const std::string& log) {
  const std::string want = "Timer: bg lockout was egregious: (yielded ";
  size_t where = log.find(want);
  return where == std::string::npos ? 0 : atoi(log.c_str() + where + want.size());
}

}  // namespace

// The period is measured from the start of each call: a call that takes 3 of
// its 10 ms is followed by a 7 ms sleep.
TEST(Task, TimerKeepsItsPeriod) {
  ztest::KernelScope k;
  {
    ztest::FakeClock clock;
    TimedCalls::Run(
        10, 21, [](int) { return 3; }, true);
    ASSERT_EQ(TimedCalls::at.size(), 21u);
    for (size_t i = 1; i < TimedCalls::at.size(); i++)
      EXPECT_EQ(TimedCalls::at[i] - TimedCalls::at[i - 1], 10 * 1000000LL) << "call " << i;
    // 21 sleeps of 7 ms; the cycle that saw the stop request sleeps no more.
    EXPECT_EQ(clock.Sleeps(), 21);
    EXPECT_EQ(clock.SleptNs(), 21 * 7 * 1000000LL);
  }
  EXPECT_EQ(YieldsLogged(k.LogText()), 0) << k.LogText();
}

// A function that always takes longer than the period: 59 cycles give up
// only their time slice, every 60th sleeps 20 ms, and stopping the timer
// logs the number of those sleeps.
TEST(Task, TimerOverrunsYield) {
  ztest::KernelScope k;
  {
    ztest::FakeClock clock;
    TimedCalls::Run(
        1, 130, [](int) { return 2; }, true);
    ASSERT_EQ(TimedCalls::at.size(), 130u);
    for (size_t i = 1; i < TimedCalls::at.size(); i++)
      EXPECT_EQ(TimedCalls::GapMs(i), i % 60 == 0 ? 22 : 2) << "call " << i;
    EXPECT_EQ(clock.Sleeps(), 2);
    EXPECT_EQ(clock.SleptNs(), 2 * 20 * 1000000LL);
  }
  EXPECT_EQ(YieldsLogged(k.LogText()), 2) << k.LogText();
}

// Cycles that keep to the period don't reset the count: a function that
// overruns once a second yields once a minute.
TEST(Task, TimerOverrunsCountAcrossPunctualCycles) {
  struct Case {
    int calls;
    int yields;
  } cases[] = {{60 * 62 - 1, 0}, {60 * 62 + 1, 1}, {120 * 62 + 1, 2}};
  for (const Case& c : cases) {
    ztest::KernelScope k;
    {
      ztest::FakeClock clock;
      TimedCalls::Run(
          16, c.calls, [](int i) { return i % 62 == 61 ? 20 : 1; }, true);
      int yielded_after = 0;
      for (size_t i = 1; i < TimedCalls::at.size(); i++) {
        int64_t gap = TimedCalls::GapMs(i);
        if (i % 62 != 0) {
          EXPECT_EQ(gap, 16) << "call " << i;
        } else if (gap == 40) {
          yielded_after = (int)i;
        } else {
          EXPECT_EQ(gap, 20) << "call " << i;
        }
      }
      if (c.yields) {
        EXPECT_EQ(yielded_after, c.yields * 60 * 62) << c.calls;
      }
    }
    EXPECT_EQ(YieldsLogged(k.LogText()), c.yields) << c.calls;
  }
}

// A stop request ends a timer's sleep: destroying a two-minute timer does
// not wait out its period.
TEST(Task, TimerDestroyEndsItsSleep) {
  ztest::KernelScope k;
  runs = 0;
  task_id t = TaskCreateTimer("slow period", Quick, 120000);
  ASSERT_TRUE(ztest::WaitFor([] { return runs.load() == 1; }));
  int64_t start = PlatNowNs();
  TaskDestroyTimer(t);
  EXPECT_LT(PlatNowNs() - start, 60 * 1000000000LL);
  EXPECT_EQ(runs.load(), 1);
}

// On the real clock a busy machine can only make the calls later: 21 calls
// of a 10 ms timer take at least 200 ms, and each yield at least 20 ms.
TEST(Task, TimerOnTheRealClock) {
  ztest::KernelScope k;
  int64_t start = PlatNowNs();
  TimedCalls::Run(
      10, 21, [](int) { return 0; }, false);
  EXPECT_GE(TimedCalls::at[20] - start, 200 * 1000000LL);
  EXPECT_EQ(YieldsLogged(k.LogText()), 0);

  TimedCalls::Run(
      1, 130, [](int) { return 2; }, false);
  EXPECT_GE(TimedCalls::at[60] - TimedCalls::at[59], 22 * 1000000LL);
  EXPECT_GE(TimedCalls::at[120] - TimedCalls::at[119], 22 * 1000000LL);
  EXPECT_EQ(YieldsLogged(k.LogText()), 2) << k.LogText();
}

#ifndef __SANITIZE_ADDRESS__
// A thread that cannot be made: logged, and no live-looking id.
static void CreateWithoutMemory() {
  // These take the stacks that ended threads left for reuse (the C library
  // keeps a few): the last task must need fresh memory.
  static const char* holders[] = {"h1", "h2", "h3", "h4", "h5", "h6"};
  for (const char* h : holders) TaskCreate(h, Worker);
  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = 64 << 20;
  FILE* f = fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f && fscanf(f, "%lu", &pages) == 1) lim.rlim_cur = lim.rlim_max = pages * 4096 + (1 << 20);
  if (f) fclose(f);
  setrlimit(RLIMIT_AS, &lim);
  task_id t = TaskCreate("doomed", Quick);
  _exit(t == TASKID_INVALID ? 0 : 3);
}

TEST(Task, CreateFailureGivesInvalidId) {
  ztest::KernelScope k;
  EXPECT_EXIT(CreateWithoutMemory(), testing::ExitedWithCode(0), "");
  EXPECT_NE(k.LogText().find("CreateThread fails! (E"), std::string::npos) << k.LogText();
}
#endif

TEST(Task, EndWithATaskLeftIsFatal) {
  ztest::TempDir dir;
  FileSetRoot(dir.path().c_str());
  EXPECT_DEATH(
      {
        TimerBegin();
        SyncBegin();
        TaskBegin();
        FileBegin();
        LogBegin();
        TaskCreate("forgotten", Worker);
        LogEnd();
        TaskEnd();
      },
      "Last-Resort Log: Panic : Thread forgotten was never destroyed");
}
