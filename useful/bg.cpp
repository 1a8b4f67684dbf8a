// The background task "BGTask": every 16 ms, the hooks in priority order.
#include "useful/bg.h"

#include <cstdint>

#include "useful/log.h"
#include "useful/sync.h"
#include "useful/task.h"

namespace {

constexpr int MAX_HOOKS = 16;
constexpr int SENTINEL_PRIORITY = 2;

struct Hook {
  BGHookFn f;
  int priority;
};

Hook hooks[MAX_HOOKS];
int count = 0;
task_id bg_task = TASKID_INVALID;
SyncCookie bg_cookie = 0;

void Sentinel() {}

void BGRun() {
  // Hooks run inside the section that BGHook and BGUnHook enter to shift the table.
  SyncSafeEnter(bg_cookie, __FILE__, __LINE__);
  for (int i = 0; i < count; i++) hooks[i].f();
  SyncSafeLeave(bg_cookie, __FILE__, __LINE__);
}

}  // namespace

void BGBegin() {
  bg_cookie = SyncSafeBegin("BG");
  // The sentinel takes one slot, leaving 15 for hooks, and must be in place before the timer
  // starts.
  hooks[0] = {Sentinel, SENTINEL_PRIORITY};
  count = 1;
  bg_task = TaskCreateTimer("BGTask", BGRun, BG_PERIOD_MS);
  if (bg_task == TASKID_INVALID) LogPanic("Can't start the background task \"%s\"", "BGTask");
}

void BGEnd() {
  // The timer goes first because BGRun still uses the cookie ended below.
  TaskDestroyTimer(bg_task);
  bg_task = TASKID_INVALID;
  SyncSafeEnd(bg_cookie, __FILE__, __LINE__);
  bg_cookie = 0;
  // One entry left means the sentinel alone.
  if (count != 1) LogAssertMsg(false, "BGEnd(): Someone didn't free their hook!");
}

void BGHook(BGHookFn f, int priority) {
  SyncSafeEnter(bg_cookie, __FILE__, __LINE__);
  if (count >= MAX_HOOKS) LogAssertMsg(false, "BGHook(): Too many hooks, increase MAX_HOOKS!");
  // Stops at the first hook of equal or higher priority, so among equals the newest runs first:
  // with priorities 0, 1, 2 in the table, a new 1 lands at index 1.
  int at = 0;
  while (at < count && hooks[at].priority < priority) at++;
  if (at == count) LogAssert(__LINE__, __FILE__, "BGHook(): priority above the sentinel's");
  for (int i = count; i > at; i--) hooks[i] = hooks[i - 1];
  hooks[at] = {f, priority};
  count++;
  SyncSafeLeave(bg_cookie, __FILE__, __LINE__);
}

void BGUnHook(BGHookFn f) {
  SyncSafeEnter(bg_cookie, __FILE__, __LINE__);
  for (int i = 0; i < count; i++) {
    if (hooks[i].f == f) {
      // Shifts down instead of moving the last entry in, which would break the priority order.
      for (int k = i; k + 1 < count; k++) hooks[k] = hooks[k + 1];
      count--;
      SyncSafeLeave(bg_cookie, __FILE__, __LINE__);
      return;
    }
  }
  LogAssertMsg(false, "BGUnHook(): Can't find func matching 0x%lx", (unsigned long)(uintptr_t)f);
}
