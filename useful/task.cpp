// Tasks: the only place where threads are made.
#include "useful/task.h"

#include <atomic>
#include <cstdint>

#include "platform/fpu.h"
#include "platform/thread.h"
#include "useful/errname.h"
#include "useful/except.h"
#include "useful/log.h"
#include "useful/sync.h"
#include "useful/timer.h"
#include "useful/vxd.h"

namespace {

// An id is the slot index plus this bit, so slot 2 is 0x10002 and no valid id equals
// TASKID_INVALID.
constexpr int ID_BIT = 0x10000;

// One slot of the task table. A non-null name marks it as taken; it stays taken after the thread
// ends, until the parent destroys the task.
struct task_info {
  std::atomic<const char*> name{nullptr};
  // Written by the running thread itself and zeroed when it ends, so TaskFindCurrent stops
  // matching it even if the system gives the same thread id out again.
  std::atomic<uint32_t> thread_id{0};
  std::atomic<int> timer_id{0};  // period in ms of a timer task, 0 for a plain task
  PlatThread thread;
  // The task that created this one, and the one TaskDestroy accepts as its caller.
  task_id parent = 0;
  std::atomic<uint8_t> suspend_request{0};
  std::atomic<uint8_t> stop_request{0};
  std::atomic<uint8_t> stat{0};
  // What the thread runs; written before the thread starts.
  TaskFn fn = nullptr;
  // The thread's own copy of the period. TaskDestroyTimer zeroes timer_id while the thread may
  // still be running, and this value stays valid for it.
  int period_ms = 0;
  // Where a suspended task waits; not part of the critical-section pool.
  PlatMutex park_lock;
  // Serves two waits: a suspended task in TaskSuspend and a timer task between calls. Both recheck
  // their condition after waking.
  PlatCond park_cond;
};

task_info tasks[TASK_N];
task_id master_id = TASKID_INVALID;
SyncCookie task_cookie = 0;
std::atomic<bool> priority_refusal_logged{false};
// The test timer's first call, as TaskBegin waits for it.
struct {
  PlatMutex lock;
  PlatCond ran;
  bool flag = false;
} test_timer;

// Checks the form of the id, not whether the slot is in use: 0x10007 is the last index accepted
// with TASK_N at 8.
task_info* Info(task_id id) {
  if (!(id & ID_BIT)) LogAssertMsg(false, "Invalid task_id");
  int index = id & 0xffff;
  if (index >= TASK_N) LogAssertMsg(false, "task_id out of range");
  return &tasks[index];
}

task_id current_taskid() {
  task_id id = TaskFindCurrent();
  if (!id) LogPanic("Current thread is unlisted (this is impossible)");
  return id;
}

// The plain-task check of every call that takes a plain task.
void RequirePlain(task_id id) {
  if (Info(id)->timer_id.load(std::memory_order_relaxed) != 0)
    LogAssert(__LINE__, __FILE__, "get_task_info(id)->timer_id == NULL");
}

// Takes the first slot without a name. TaskBegin calls it before other tasks exist, which puts
// "<main>" in slot 0; later calls come from StartTask under the module lock.
task_id TaskAllocSlot(const char* name, task_id parent) {
  ASSERT(name);
  for (int i = 0; i < TASK_N; i++) {
    task_info& t = tasks[i];
    if (t.name.load(std::memory_order_acquire)) continue;
    t.parent = parent;
    t.thread_id.store(0, std::memory_order_relaxed);
    t.timer_id.store(0, std::memory_order_relaxed);
    t.thread.valid = false;
    t.suspend_request.store(0, std::memory_order_relaxed);
    t.stop_request.store(0, std::memory_order_relaxed);
    t.stat.store(0, std::memory_order_relaxed);
    t.fn = nullptr;
    t.period_ms = 0;
    // Stored last with release order, so a thread that sees the name also sees the reset fields.
    t.name.store(name, std::memory_order_release);
    return i + ID_BIT;
  }
  LogPanic("Couldn't alloc task %s--increase %s:TASK_N", name, "task");
}

void TaskFreeSlot(task_info* t) {
  t->thread.valid = false;
  t->thread_id.store(0, std::memory_order_relaxed);
  t->timer_id.store(0, std::memory_order_relaxed);
  t->period_ms = 0;
  // Cleared last, because a null name is what offers the slot to TaskAllocSlot.
  t->name.store(nullptr, std::memory_order_release);
}

// Sleeps until `when` on the time source; a stop request ends the sleep.
void TimerSleepUntil(task_info* ti, int64_t when) {
  // TaskDestroy broadcasts under this same lock after setting the stop flag, so a stop that comes
  // between the test and the wait is not lost.
  ti->park_lock.Lock();
  while (!ti->stop_request.load(std::memory_order_acquire) && TimerNowNs() < when)
    TimerWaitUntilNs(&ti->park_cond, &ti->park_lock, when);
  ti->park_lock.Unlock();
}

// Calls fn at once, then once a period counted from the start of the previous call: with a 20 ms
// period and a 5 ms call it sleeps about 15 ms. Late calls are not made up.
void TimerBody(task_info* ti) {
  vxdTimerRegister();
  ExceptSetFPUTraps(true);
  TaskSetPriority(TASK_PRIO_REALTIME);
  // Widened before multiplying, as a 32-bit product would overflow from 2148 ms on.
  const int64_t period_ns = (int64_t)ti->period_ms * 1000000;
  int overruns = 0, yields = 0;
  while (!ti->stop_request.load(std::memory_order_acquire)) {
    int64_t t0 = TimerNowNs();
    ti->fn();
    int64_t elapsed = TimerNowNs() - t0;
    if (elapsed < period_ns) {
      TimerSleepUntil(ti, t0 + period_ns);
    } else if (++overruns >= 60) {
      // On every 60th overrun the timer sleeps 20 ms so that a callback slower than its period
      // cannot starve other threads at this high priority. Calls that finish in time do not reset
      // the count, so the 60 need not be consecutive.
      overruns = 0;
      yields++;
      TimerSleepUntil(ti, TimerNowNs() + 20 * 1000000LL);
    } else {
      PlatSleepMs(0);
    }
  }
  vxdTimerUnregister();
  ti->stat.fetch_or(TASK_STAT_EXITED, std::memory_order_release);
  if (yields > 0 && LogIsRunning()) LogReport("Timer: bg lockout was egregious: (yielded %d)", yields);
}

void* TaskThreadMain(void* arg) {
  task_info* ti = static_cast<task_info*>(arg);
  // Done first, because the task's own code finds its slot by thread id, as TaskSetPriority does
  // when it has to name the task.
  ti->thread_id.store(PlatThreadSelfId(), std::memory_order_release);
  PlatFpuTaskDefault();
  PlatAltStackInstall();
  if (ti->period_ms > 0) {
    TimerBody(ti);
  } else {
    ti->fn();
    ti->stat.fetch_or(TASK_STAT_EXITED, std::memory_order_release);
  }
  // From here on the thread is unlisted, but the slot keeps its name until TaskDestroy has joined
  // it.
  ti->thread_id.store(0, std::memory_order_release);
  PlatAltStackFree();
  return nullptr;
}

// Starts plain tasks (period 0) and timers alike. The module lock is held from slot search to
// thread start, so two creators cannot pick the same slot. The caller must itself be a task, as it
// is recorded as parent.
task_id StartTask(const char* name, TaskFn f, int period_ms) {
  SAFE_ENTER(task_cookie);
  task_id id = TaskAllocSlot(name, current_taskid());
  task_info* ti = Info(id);
  ti->fn = f;
  ti->period_ms = period_ms;
  ti->timer_id.store(period_ms, std::memory_order_relaxed);
  int rc = PlatThreadStart(&ti->thread, TaskThreadMain, ti);
  if (rc != 0) {
    TaskFreeSlot(ti);
    id = TASKID_INVALID;
  }
  SAFE_LEAVE(task_cookie);
  if (rc != 0 && LogIsRunning()) LogReport("CreateThread fails! (%s)", Win32ErrorName(rc));
  return id;
}

void TestTimerFn() {
  test_timer.lock.Lock();
  test_timer.flag = true;
  test_timer.ran.Broadcast();
  test_timer.lock.Unlock();
}

void SetTestTimerFlag(bool on) {
  test_timer.lock.Lock();
  test_timer.flag = on;
  test_timer.lock.Unlock();
}

}  // namespace

// Scans the table without a lock, relying on the atomics, and returns TASKID_INVALID where
// current_taskid would panic.
task_id TaskFindCurrent() {
  uint32_t self = PlatThreadSelfId();
  for (int i = 0; i < TASK_N; i++)
    if (tasks[i].thread_id.load(std::memory_order_acquire) == self && tasks[i].name.load(std::memory_order_acquire))
      return i + ID_BIT;
  return TASKID_INVALID;
}

// Starts the module and proves that timers work by running one. SyncBegin must come first, as
// SyncSafeBegin asserts that it has run.
void TaskBegin() {
  ASSERT(master_id == TASKID_INVALID);
  task_cookie = SyncSafeBegin("task");
  master_id = TaskAllocSlot("<main>", 0);
  // Must precede the test timer: StartTask looks up the calling thread to record the parent and
  // panics if it is unlisted.
  Info(master_id)->thread_id.store(PlatThreadSelfId(), std::memory_order_release);
  PlatFpuFlushDenormals();

  SetTestTimerFlag(false);
  task_id t = TaskCreateTimer("test timer", TestTimerFn, 100);
  // Thirty periods of 200 ms at most, woken by the first call.
  int64_t deadline = PlatNowNs() + 30 * 200 * 1000000LL;
  test_timer.lock.Lock();
  while (!test_timer.flag && PlatNowNs() < deadline) test_timer.ran.WaitUntil(test_timer.lock, deadline);
  bool ran = test_timer.flag;
  test_timer.lock.Unlock();
  // The wait ends on the flag or after 6 seconds (30 × 200 ms). Without a first call by then,
  // start-up is fatal.
  if (!ran) LogPanic("Tried to create MMTimer, did not run");
  TaskDestroyTimer(t);
  SetTestTimerFlag(false);
}

void TaskEnd() {
  ASSERT(current_taskid() == master_id);
  // Starts at 1 because slot 0 is "<main>", which is freed below.
  for (int i = 1; i < TASK_N; i++) {
    const char* name = tasks[i].name.load(std::memory_order_acquire);
    if (name) LogPanic("Thread %s was never destroyed", name);
  }
  TaskFreeSlot(&tasks[0]);
  master_id = TASKID_INVALID;
  SyncSafeEnd(task_cookie, __FILE__, __LINE__);
  task_cookie = 0;
}

task_id TaskCreate(const char* name, TaskFn fn) {
  ASSERT(fn);
  ASSERT(name);
  return StartTask(name, fn, 0);
}

task_id TaskCreateTimer(const char* t_name, TaskFn fn, int ms) {
  ASSERT(t_name);
  ASSERT(fn);
  // A period of 0 would make StartTask create a plain task.
  ASSERT(ms > 0);
  return StartTask(t_name, fn, ms);
}

// Asks the task to stop, waits for its thread to end and frees the slot. A plain task has to
// return by itself, for instance after polling TaskStopRequested; until then this call blocks.
void TaskDestroy(task_id id) {
  RequirePlain(id);
  task_info* ti = Info(id);
  ASSERT(ti->parent == current_taskid());
  // Set before the wake-ups below, so a task that wakes finds the request already there.
  ti->stop_request.store(1, std::memory_order_release);
  // A timer asleep in its period wakes to see the request.
  ti->park_lock.Lock();
  ti->park_cond.Broadcast();
  ti->park_lock.Unlock();
  // The broadcast alone does not release a suspended task, which waits for its SUSPENDED bit to
  // clear.
  if (TaskIsSuspended(id)) TaskResume(id);
  // Joined without the module lock, since the ending task may still need that lock, for example to
  // create a task.
  PlatThreadJoin(&ti->thread);
  SAFE_ENTER(task_cookie);
  TaskFreeSlot(ti);
  SAFE_LEAVE(task_cookie);
}

void TaskDestroyTimer(task_id id) {
  task_info* ti = Info(id);
  SAFE_ENTER(task_cookie);
  ASSERT(ti->timer_id);
  // Turns the timer into a plain task in the table, which TaskDestroy insists on. A second
  // TaskDestroyTimer on the same slot then fails the assertion above.
  ti->timer_id.store(0, std::memory_order_relaxed);
  SAFE_LEAVE(task_cookie);
  TaskDestroy(id);
}

// Accepts -2 to 2 and 15; 3, for example, is fatal. A refusal by the system is not, and the task
// goes on at the priority it had.
void TaskSetPriority(int p) {
  bool known = (p >= TASK_PRIO_LOWEST && p <= TASK_PRIO_HIGHEST) || p == TASK_PRIO_REALTIME;
  if (!known) LogPanic("Attempted to set priority of \"%s\" to %d", TaskGetName(current_taskid()), p);
  if (PlatSetThreadPriority(p)) return;
  // Raising a priority needs a privilege most users lack: say so once, go on.
  if (LogIsRunning() && !priority_refusal_logged.exchange(true))
    LogReport("Priority %d of \"%s\" refused by the system (%s); running at the normal priority", p,
              TaskGetName(current_taskid()), Win32LastErrorName());
}

// Sets a flag and returns at once; the target parks when it calls TaskSuspend. A task already
// parked gets no new request, so it does not park again right after being resumed.
void TaskRequestSuspend(task_id id) {
  RequirePlain(id);
  task_info* ti = Info(id);
  if (!(ti->stat.load(std::memory_order_acquire) & TASK_STAT_SUSPENDED))
    ti->suspend_request.store(1, std::memory_order_release);
}

void TaskRequestStop(task_id id) {
  RequirePlain(id);
  Info(id)->stop_request.store(1, std::memory_order_release);
}

bool TaskSuspendRequested() { return Info(current_taskid())->suspend_request.load(std::memory_order_acquire) != 0; }

bool TaskStopRequested() { return Info(current_taskid())->stop_request.load(std::memory_order_acquire) != 0; }

void TaskSuspend() {
  task_id id = current_taskid();
  RequirePlain(id);
  task_info* ti = Info(id);
  // A task parks only where it holds none of our locks, so that whoever
  // takes its objects while it waits can never deadlock on it.
  LogAssertMsg(SyncLocksHeld() == 0, "Task \"%s\" suspended itself holding %d lock(s)",
               ti->name.load(std::memory_order_relaxed), SyncLocksHeld());
  // Held from setting the bit until the wait releases it, so TaskIsSuspended, which takes the same
  // lock, cannot report a task that is not yet waiting.
  ti->park_lock.Lock();
  ti->stat.fetch_or(TASK_STAT_SUSPENDED, std::memory_order_release);
  ti->suspend_request.store(0, std::memory_order_release);
  while (ti->stat.load(std::memory_order_acquire) & TASK_STAT_SUSPENDED) ti->park_cond.Wait(ti->park_lock);
  ti->park_lock.Unlock();
  // clang-format off
  ASSERT(!(ti->stat&TASK_STAT_SUSPENDED));
  // clang-format on
}

void TaskResume(task_id id) {
  RequirePlain(id);
  task_info* ti = Info(id);
  ASSERT((ti->stat & TASK_STAT_SUSPENDED) != 0);
  ti->park_lock.Lock();
  // Tested again under the lock, since another caller may have resumed the task after the
  // assertion.
  bool parked = (ti->stat.load(std::memory_order_acquire) & TASK_STAT_SUSPENDED) != 0;
  if (parked) {
    ti->stat.fetch_and((uint8_t)~TASK_STAT_SUSPENDED, std::memory_order_release);
    ti->park_cond.Broadcast();
  }
  ti->park_lock.Unlock();
  if (!parked) LogPanic("TaskResume: Task \"%s\" was %s", ti->name.load(), "not suspended");
}

bool TaskIsSuspended(task_id id) {
  RequirePlain(id);
  task_info* ti = Info(id);
  // Seen under the parking lock: true only once the task really waits.
  ti->park_lock.Lock();
  bool s = (ti->stat.load(std::memory_order_acquire) & TASK_STAT_SUSPENDED) != 0;
  ti->park_lock.Unlock();
  return s;
}

// True once the body has finished. The slot and thread remain until TaskDestroy joins them.
bool TaskHasExited(task_id id) {
  RequirePlain(id);
  return (Info(id)->stat.load(std::memory_order_acquire) & TASK_STAT_EXITED) != 0;
}

// Ends a plain task from inside its function. It repeats the closing steps of TaskThreadMain,
// which are not reached when the thread exits here.
void TaskExit() {
  task_id id = current_taskid();
  RequirePlain(id);
  task_info* ti = Info(id);
  ti->stat.fetch_or(TASK_STAT_EXITED, std::memory_order_release);
  ti->thread_id.store(0, std::memory_order_release);
  PlatAltStackFree();
  PlatThreadExit();
}

void TaskSleep(int ms) { PlatSleepMs(ms); }

task_id TaskGetID() { return current_taskid(); }

const char* TaskGetName(task_id id) { return Info(id)->name.load(std::memory_order_acquire); }
