// Time base and profiler.
#pragma once

#include <cstdint>

#include "platform/thread.h"

bool TimerBegin();
void TimerEnd();
uint32_t TimerGetMs();

// ---- The time source ----
// Where the time base and the timer tasks take their time from: the
// monotonic clock, unless a test installs a clock of its own that it steps.
struct TimeSource {
  int64_t (*now_ns)();  // nanoseconds, never going back
  // Waits on cond (m held) until now_ns() >= when or cond is signalled; it
  // may return early, so callers wait in a loop.
  void (*wait_until_ns)(PlatCond* cond, PlatMutex* m, int64_t when);
};
// test seam: time comes from the monotonic clock by default; tests install a fake clock
void TimerSetSource(const TimeSource* source);  // null: the monotonic clock
int64_t TimerNowNs();
void TimerWaitUntilNs(PlatCond* cond, PlatMutex* m, int64_t when);
// Sleeps the calling thread until TimerNowNs() >= when.
void TimerSleepUntilNs(int64_t when);

constexpr int MAX_PROFS = 16;

// A duration as the profile report shows it: 15 characters, blank-padded.
// Two buffers are used in turn.
const char* ProfFormatTime(uint32_t ms);

int ProfEnter(const char* name);
void ProfLeave(int index);
void ProfReset();
void ProfReport();
void ProfRunStart();
void ProfRunStop();
void ProfOverheadBegin();
void ProfOverheadEnd();
