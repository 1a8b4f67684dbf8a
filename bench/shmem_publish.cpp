// Shared-memory publish and grab of a physics-packet-sized record.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_kernel.h"
#include "useful/shmem.h"

namespace {

// Times handing a 16 KB record through named shared memory, as publishing alone and as a full
// cycle of publish, grab and release, without the cost of filling the record.
constexpr int PACKET = 16384;

void BM_ShmemPublish(benchmark::State& st) {
  BenchKernelUp(20971520);
  shmem_id w = ShmemAlloc("shm_BenchPublish", PACKET);
  for (auto _ : st) {
    void* b = ShmemGetWriteBuffer(w);
    benchmark::DoNotOptimize(b);
    ShmemPublish(w);
  }
  ShmemDelete(w);
}

void BM_ShmemPublishGrabRelease(benchmark::State& st) {
  BenchKernelUp(20971520);
  shmem_id w = ShmemAlloc("shm_BenchCycle", PACKET);
  // The reader's handle is found by name, so the block must be allocated first.
  shmem_id r = ShmemGet("shm_BenchCycle");
  for (auto _ : st) {
    ShmemPublish(w);
    void* b = ShmemGrab(r);
    benchmark::DoNotOptimize(b);
    ShmemRelease(r);
  }
  ShmemDelete(w);
}

}  // namespace

BENCHMARK(BM_ShmemPublish);
BENCHMARK(BM_ShmemPublishGrabRelease);
