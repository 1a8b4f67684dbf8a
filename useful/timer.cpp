// The time base and the profiler. The counter is the monotonic clock in
// nanoseconds, taken as the profiler's "cycles".
#include "useful/timer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/thread.h"
#include "useful/log.h"

namespace {

// The counter runs in nanoseconds, so a millisecond is 1000000 cycles and the report's speed line
// prints 1000.000 MHz.
constexpr uint32_t CYCLES_PER_MS = 1000000;
constexpr char LETTER_FILTER = 0;

int64_t base = 0;

void MonotonicWait(PlatCond* cond, PlatMutex* m, int64_t when) { cond->WaitUntil(*m, when); }

const TimeSource monotonic = {PlatNowNs, MonotonicWait};
// Stored with release and loaded with acquire, so a thread that sees a new source also sees its
// function pointers filled in.
std::atomic<const TimeSource*> source{&monotonic};

struct Prof {
  uint64_t enter = 0;
  uint64_t total = 0;
  uint64_t overhead_at_enter = 0;
  // Finished calls. While the profile is open this holds the complement of the count, so it is
  // negative.
  int calls = 0;
};

char prof_names[MAX_PROFS][16];
int prof_count = 0;
Prof profs[MAX_PROFS];
// ProfEnter and ProfLeave take their time from this stamp, so ProfOverheadBegin has to run before
// each of them and ProfOverheadEnd after.
uint64_t overhead_stamp = 0;
uint64_t overhead_total = 0;
// The start of the run, until ProfRunStop replaces it with the run's length.
uint64_t run_start = 0;

inline uint64_t Counter() { return (uint64_t)TimerNowNs(); }

uint32_t CyclesToMs(uint64_t c) { return (uint32_t)(c / CYCLES_PER_MS); }

}  // namespace

void TimerSetSource(const TimeSource* s) { source.store(s ? s : &monotonic, std::memory_order_release); }

int64_t TimerNowNs() { return source.load(std::memory_order_acquire)->now_ns(); }

void TimerWaitUntilNs(PlatCond* cond, PlatMutex* m, int64_t when) {
  source.load(std::memory_order_acquire)->wait_until_ns(cond, m, when);
}

void TimerSleepUntilNs(int64_t when) {
  if (TimerNowNs() >= when) return;
  PlatMutex m;
  PlatCond c;
  // The wait needs the mutex held. Nothing signals this local condition; the loop is there because
  // a wait may return early.
  m.Lock();
  while (TimerNowNs() < when) TimerWaitUntilNs(&c, &m, when);
  m.Unlock();
}

bool TimerBegin() {
  base = TimerNowNs();
  ProfRunStart();
  return true;
}

void TimerEnd() { ProfRunStop(); }

uint32_t TimerGetMs() { return (uint32_t)((uint64_t)(TimerNowNs() - base) / CYCLES_PER_MS); }

void ProfOverheadBegin() { overhead_stamp = Counter(); }

void ProfOverheadEnd() { overhead_total += Counter() - overhead_stamp; }

int ProfEnter(const char* name) {
  if (LETTER_FILTER && name[0] != LETTER_FILTER) return -1;
  int i = 0;
  // Only 15 characters are stored, so longer names that agree that far share one entry.
  for (; i < prof_count; i++)
    if (strncmp(prof_names[i], name, 15) == 0) break;
  if (i == prof_count) {
    if (prof_count >= MAX_PROFS) {
      LogError("Too many profiles! (%.*s will not be profiled)", LogClip(name));
      return -1;
    }
    snprintf(prof_names[i], sizeof prof_names[i], "%.15s", name);
    profs[i] = Prof{};
    prof_count++;
  }
  Prof& p = profs[i];
  p.overhead_at_enter = overhead_total;
  p.enter = overhead_stamp;
  p.calls = ~p.calls;
  return i;
}

void ProfLeave(int p) {
  ASSERT(p >= -1 && p < MAX_PROFS);
  if (p < 0) return;
  Prof& r = profs[p];
  // Takes off the profiler's own time since the entry. With stamp 100 on entering, 10 cycles of
  // overhead and stamp 200 on leaving, (200 - 100) - 10 adds 90.
  r.total += (overhead_stamp - r.enter) - (overhead_total - r.overhead_at_enter);
  r.calls = ~r.calls + 1;
}

void ProfRunStart() {
  for (auto& p : profs) p = Prof{};
  overhead_total = 0;
  run_start = Counter();
}

void ProfRunStop() { run_start = Counter() - run_start; }

void ProfReset() {
  ProfRunStop();
  prof_count = 0;
  ProfRunStart();
}

// Parts that are zero are left out: 61500 ms gives "01m 01.500s". ProfReport needs two results in
// one log call; a third call overwrites the first.
const char* ProfFormatTime(uint32_t ms) {
  static char bufs[2][32];
  static int which = 0;
  char* b = bufs[which];
  which ^= 1;
  char t[32] = "";
  if (ms == 0) {
    strcpy(t, "<no time>");
  } else {
    uint32_t h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
    size_t n = 0;
    if (h) n += snprintf(t + n, sizeof t - n, "%2.2dh ", (int)h);
    if (m) n += snprintf(t + n, sizeof t - n, "%2.2dm ", (int)m);
    if (s || f) snprintf(t + n, sizeof t - n, "%2.2d.%3.3ds", (int)s, (int)f);
  }
  snprintf(b, 32, "%-15s", t);
  return b;
}

void ProfReport() {
  ProfRunStop();
  if (prof_count > 0) {
    uint32_t run_ms = CyclesToMs(run_start);
    LogReport("=============================== Profile Report ================================");
    LogReport("Estimated machine speed: %u.%3.3u MHz", CYCLES_PER_MS / 1000, CYCLES_PER_MS % 1000);
    int order[MAX_PROFS];
    for (int i = 0; i < prof_count; i++) order[i] = i;
    // Sorts indices, because names and figures lie in two arrays that must stay in step.
    std::sort(order, order + prof_count, [](int a, int b) { return strcmp(prof_names[a], prof_names[b]) < 0; });
    for (int k = 0; k < prof_count; k++) {
      const Prof& p = profs[order[k]];
      uint32_t ms = CyclesToMs(p.total);
      double share = run_ms ? ms * 100.0 / run_ms : 0.0;
      // A profile still open has a negative count and gets no average.
      const char* avg = p.calls > 0 ? ProfFormatTime(CyclesToMs(p.total / p.calls)) : "";
      const char* tot = ProfFormatTime(ms);
      LogReport(" %-16s : %9sN: %10d %4.1fp  a: %-14s", prof_names[order[k]], tot, p.calls, share, avg);
    }
    uint32_t oms = CyclesToMs(overhead_total);
    // The 64-bit factor keeps the product from overflowing 32 bits.
    LogReport(" (prof overhead  : %s : %d%%)", ProfFormatTime(oms), run_ms ? (int)(oms * 100ull / run_ms) : 0);
  }
  prof_count = 0;
  ProfRunStart();
}
