// Cost of the clock and of an uncontended lock.
#include <benchmark/benchmark.h>

#include "useful/sync.h"
#include "useful/timer.h"

namespace {

// Times one clock read, one SyncCS enter and leave, and one spin lock and unlock.
void BM_TimerGetMs(benchmark::State& state) {
  TimerBegin();
  for (auto _ : state) benchmark::DoNotOptimize(TimerGetMs());
}
BENCHMARK(BM_TimerGetMs);

void BM_UncontendedLock(benchmark::State& state) {
  SyncBegin();
  // Allocated and freed outside the timed loop, so just the enter and leave pair is measured.
  SyncCS* m = SyncCSAlloc();
  for (auto _ : state) {
    SyncCSEnter(m);
    SyncCSLeave(m);
  }
  SyncCSFree(&m);
  SyncEnd();
}
BENCHMARK(BM_UncontendedLock);

void BM_SpinLock(benchmark::State& state) {
  SpinLock l{0};
  for (auto _ : state) {
    SyncSpinLock(&l);
    SyncSpinUnlock(&l);
  }
}
BENCHMARK(BM_SpinLock);

}  // namespace
