#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "death.h"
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
  for (int i = 0; i < 1000 && !TaskHasExited(t); i++) TaskSleep(1);
  EXPECT_TRUE(TaskHasExited(t));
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
  EXPECT_FATAL_LOGGED(k,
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
  // A hundred rounds; the deadline only matters on a badly overloaded machine.
  int64_t end = PlatNowNs() + 30000 * 1000000LL;
  int rounds = 0, moved = 0;
  while (PlatNowNs() < end && rounds < 100) {
    TaskRequestSuspend(t);
    while (!TaskIsSuspended(t)) PlatSleepMs(0);
    uint64_t a = work_count.load();
    for (volatile int i = 0; i < 20000; i++) {
    }
    if (work_count.load() != a) moved++;
    TaskResume(t);
    uint64_t b = work_count.load();
    while (work_count.load() < b + 10) PlatSleepMs(0);
    rounds++;
  }
  TaskDestroy(t);
  TaskDestroy(load1);
  TaskDestroy(load2);
  EXPECT_GT(rounds, 50);
  EXPECT_EQ(moved, 0) << "the worker ran while it was reported suspended";
}

TEST(Task, SuspendingWhileHoldingALockIsFatal) {
  ztest::KernelScope k;
  static SyncCookie c;
  c = SyncSafeBegin("held");
  EXPECT_FATAL_LOGGED(k,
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
  for (int i = 0; i < 1000 && !TaskHasExited(t); i++) TaskSleep(1);
  EXPECT_TRUE(TaskHasExited(t));
  TaskDestroy(t);
  EXPECT_EQ(runs.load(), 0);
}

// The timer gives other threads 20 ms after every 60th overrun and says so
// when it stops.
TEST(Task, TimerOverrunsYield) {
  ztest::KernelScope k;
  static std::vector<int64_t> calls;
  calls.clear();
  calls.reserve(1000);
  task_id t = TaskCreateTimer("slow", [] {
    calls.push_back(PlatNowNs());
    PlatSleepMs(2);
  }, 1);
  while (calls.size() < 130) TaskSleep(5);
  TaskDestroyTimer(t);
  int long_gaps = 0;
  size_t first_long = 0;
  for (size_t i = 1; i < calls.size(); i++) {
    if (calls[i] - calls[i - 1] > 15 * 1000000LL) {
      if (!long_gaps) first_long = i;
      long_gaps++;
    }
  }
  EXPECT_EQ(first_long, 60u);
  EXPECT_GE(long_gaps, 2);
  EXPECT_LE(long_gaps, (int)(calls.size() / 60));
  // The last cycle may have yielded too, after the last call seen.
  std::string log = k.LogText();
  const std::string want = "Timer: bg lockout was egregious: (yielded ";
  size_t at = log.find(want);
  ASSERT_NE(at, std::string::npos) << log;
  int yields = atoi(log.c_str() + at + want.size());
  EXPECT_TRUE(yields == long_gaps || yields == long_gaps + 1) << yields << " vs " << long_gaps;
}

TEST(Task, TimerKeepsItsPeriod) {
  ztest::KernelScope k;
  static std::vector<int64_t> calls;
  calls.clear();
  calls.reserve(100);
  task_id t = TaskCreateTimer("steady", [] { if (calls.size() < 100) calls.push_back(PlatNowNs()); }, 10);
  while (calls.size() < 21) TaskSleep(5);
  TaskDestroyTimer(t);
  double span_ms = (calls[20] - calls[0]) / 1e6;
  // Never early; on a loaded machine the calls may come late.
  EXPECT_GE(span_ms, 180.0);
  EXPECT_LT(span_ms, 2000.0);
  EXPECT_EQ(k.LogText().find("egregious"), std::string::npos);
}

#ifndef __SANITIZE_ADDRESS__
// A thread that cannot be made: logged, and no live-looking id.
static void CreateWithoutMemory() {
  // This one takes the stack that an ended thread left for reuse.
  TaskCreate("holder", Worker);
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
