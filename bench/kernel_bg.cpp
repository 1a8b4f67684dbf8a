// The background task's tick: period (min / median / max) and overruns,
// measured over a few seconds of ticks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "useful/bg.h"
#include "useful/file.h"
#include "useful/kernel.h"
#include "useful/log.h"
#include "useful/sync.h"
#include "useful/task.h"
#include "useful/timer.h"

namespace {

// BM_BackgroundTick hooks Stamp onto the background task, and Stamp records one clock reading per
// call until count reaches wanted. The benchmark thread sizes the buffer and zeroes count before
// hooking, sleeps until the count is full, unhooks, and then turns neighbouring stamps into
// periods. The stamps themselves carry no lock; count alone tells when they may be read.
std::vector<int64_t> stamps;
std::atomic<size_t> count{0};
size_t wanted = 0;

void Stamp() {
  size_t i = count.load(std::memory_order_relaxed);
  if (i < wanted) {
    stamps[i] = PlatNowNs();
    // The release store pairs with the acquire load in the wait loop, so a reader that sees i + 1
    // also sees stamps[i].
    count.store(i + 1, std::memory_order_release);
  }
}

void BM_BackgroundTick(benchmark::State& state) {
  char dir[] = "/tmp/zorvo-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  FileSetRoot(dir);
  KernelOptions k;
  k.exceptions = false;
  k.memory = false;
  k.input = false;
  KernelBegin(k);
  for (auto _ : state) {
    wanted = (size_t)state.range(0);
    stamps.assign(wanted, 0);
    count = 0;
    BGHook(Stamp, 1);
    while (count.load(std::memory_order_acquire) < wanted) TaskSleep(20);
    BGUnHook(Stamp);
  }
  KernelEnd();
  std::vector<double> period;
  // 250 stamps give 249 periods in milliseconds; once sorted, index 249 / 2 = 124 is the exact
  // median.
  for (size_t i = 1; i < stamps.size(); i++) period.push_back((stamps[i] - stamps[i - 1]) / 1e6);
  std::sort(period.begin(), period.end());
  int overruns = (int)std::count_if(period.begin(), period.end(), [](double p) { return p > 17.0; });
  state.counters["min_ms"] = period.front();
  state.counters["median_ms"] = period[period.size() / 2];
  state.counters["max_ms"] = period.back();
  state.counters["overruns"] = overruns;
  std::string cmd = std::string("rm -rf ") + dir;
  if (system(cmd.c_str()) != 0) {
  }
}
BENCHMARK(BM_BackgroundTick)->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
