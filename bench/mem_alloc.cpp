// Cost of an allocation and release from the counted heap against the C heap.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench_kernel.h"
#include "useful/mem.h"

namespace {

// Runs the same loops over MemAlloc/MemFree and malloc/free, so the two heaps can be compared case
// by case. One pair of benchmarks releases each block at once; the other holds 1000 blocks of 64
// bytes before releasing them.
void BM_MemAllocFree(benchmark::State& st) {
  BenchKernelUp(20971520);
  size_t n = (size_t)st.range(0);
  for (auto _ : st) {
    void* p = MemAlloc(n);
    benchmark::DoNotOptimize(p);
    MemFree(p);
  }
  // Counts bytes requested, not touched: at n = 4096 each pass adds 4096 though nothing is written
  // to the block.
  st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)n);
}

void BM_MallocFree(benchmark::State& st) {
  size_t n = (size_t)st.range(0);
  for (auto _ : st) {
    void* p = malloc(n);
    benchmark::DoNotOptimize(p);
    free(p);
  }
  st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)n);
}

// Many live blocks at once, released in allocation order.
void BM_MemAllocBatch(benchmark::State& st) {
  BenchKernelUp(20971520);
  std::vector<void*> v(1000);
  for (auto _ : st) {
    for (auto& p : v) p = MemAlloc(64);
    for (auto p : v) MemFree(p);
  }
  st.SetItemsProcessed((int64_t)st.iterations() * 1000);
}

void BM_MallocBatch(benchmark::State& st) {
  std::vector<void*> v(1000);
  for (auto _ : st) {
    for (auto& p : v) {
      p = malloc(64);
      // Makes the pointer count as used, since a compiler may otherwise remove a malloc and free
      // pair.
      benchmark::DoNotOptimize(p);
    }
    for (auto p : v) free(p);
  }
  st.SetItemsProcessed((int64_t)st.iterations() * 1000);
}

}  // namespace

BENCHMARK(BM_MemAllocFree)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536);
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536);
BENCHMARK(BM_MemAllocBatch);
BENCHMARK(BM_MallocBatch);
