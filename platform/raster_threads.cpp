// The rasterizer's worker threads. The calling thread transforms, clips and
// culls; the triangles and clears it queues are drawn by the workers, each
// owning the rows of every n-th band of the target, so that each pixel is
// written by one thread in the order the calls came and the picture is the
// one thread's, byte for byte. Queued work is finished before the target or
// a texture is touched from outside (RasterFinish, RasterFinishAll).
#include <immintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/fpu.h"
#include "platform/raster_core.h"
#include "platform/thread.h"

namespace rasterx {

namespace {

constexpr int kBandRows = 16;     // rows of one band
constexpr int kChunk = 4096;      // commands a chunk
constexpr int kMaxChunks = 64;    // commands queued at most: kChunk * kMaxChunks
constexpr int kSnapChunk = 256;   // draws a chunk of states
constexpr int kMaxSnapChunks = 64;
constexpr int kMaxThreads = 16;
constexpr int64_t kSpinNs = 50000;  // spinning before sleeping

// The states of one draw as the workers see them.
struct Snap {
  DrawState ds;
  Needs nd;
  uint32_t csr;  // the caller's floating-point control
};

struct ClearCmd {
  int x1, y1, x2, y2;
  uint16_t pc, pz;
  bool color, depth;
};

// A triangle or a clear of the target of its states.
struct Cmd {
  int32_t y0, y1;  // the rows it covers
  const Snap* snap;
  bool is_clear;
  union {
    ScreenV v[3];
    ClearCmd clear;
  };
};

}  // namespace

struct Workers {
  struct alignas(64) Slot {
    std::atomic<uint64_t> done{0};  // commands this worker is through
    Workers* w = nullptr;
    int part = 0;
    PlatThread th;
  };

  // read by the workers, written when work is published
  alignas(64) std::atomic<uint64_t> count{0};  // commands published
  std::atomic<uint64_t> base{0};               // number of the first command of chunk 0
  int n = 0;
  std::unique_ptr<Cmd[]> chunks[kMaxChunks];
  // waiting on either side
  alignas(64) std::atomic<int> sleepers{0};
  std::atomic<bool> finishing{false};
  std::atomic<bool> stop{false};
  PlatMutex wait_mu;
  PlatCond work_cv, done_cv;
  // the queueing side alone
  alignas(64) PlatMutex mu;  // draws, finishing, stopping
  uint64_t written = 0;      // commands written
  std::unique_ptr<Snap[]> snaps[kMaxSnapChunks];
  int nsnaps = 0;
  const Snap* cur = nullptr;  // the states of the draw being queued
  Slot slot[kMaxThreads];

  Cmd& At(uint64_t i) { return chunks[i / kChunk][i % kChunk]; }

  void Publish() {
    count.store(written, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) > 0) {
      wait_mu.Lock();
      wait_mu.Unlock();
      work_cv.Broadcast();
    }
  }

  bool AllDone(uint64_t target) {
    for (int i = 0; i < n; ++i)
      if (slot[i].done.load(std::memory_order_acquire) != target) return false;
    return true;
  }

  // Waits until the workers are through everything written; the queue
  // starts again from its first chunk.
  void Finish() {
    if (count.load(std::memory_order_relaxed) == written && written == base.load(std::memory_order_relaxed))
      return;
    Publish();
    const uint64_t target = written;
    const int64_t t0 = PlatNowNs();
    for (int k = 0; !AllDone(target); ++k) {
      _mm_pause();
      if ((k & 63) == 63 && PlatNowNs() - t0 > kSpinNs) {
        wait_mu.Lock();
        finishing.store(true, std::memory_order_seq_cst);
        while (!AllDone(target)) done_cv.Wait(wait_mu);
        finishing.store(false, std::memory_order_seq_cst);
        wait_mu.Unlock();
        break;
      }
    }
    base.store(written, std::memory_order_relaxed);
    nsnaps = 0;
    cur = nullptr;
  }

  Cmd& Next() {
    if (written - base.load(std::memory_order_relaxed) == (uint64_t)kChunk * kMaxChunks) {
      // full: finish and go on with the same states
      const Snap keep = *cur;
      Finish();
      NewSnap(keep);
    }
    const uint64_t i = written - base.load(std::memory_order_relaxed);
    if (!chunks[i / kChunk]) chunks[i / kChunk].reset(new Cmd[kChunk]);
    return At(i);
  }

  void NewSnap(const Snap& s) {
    if (nsnaps == kSnapChunk * kMaxSnapChunks) Finish();
    std::unique_ptr<Snap[]>& ch = snaps[nsnaps / kSnapChunk];
    if (!ch) ch.reset(new Snap[kSnapChunk]);
    Snap& d = ch[nsnaps % kSnapChunk];
    d = s;
    cur = &d;
    ++nsnaps;
  }

  // False when the workers are to stop.
  bool WaitFor(uint64_t mine) {
    const int64_t t0 = PlatNowNs();
    for (int k = 0;; ++k) {
      if (stop.load(std::memory_order_acquire)) return false;
      if (count.load(std::memory_order_acquire) != mine) return true;
      _mm_pause();
      if ((k & 63) == 63 && PlatNowNs() - t0 > kSpinNs) break;
    }
    wait_mu.Lock();
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (count.load(std::memory_order_seq_cst) == mine && !stop.load(std::memory_order_seq_cst))
      work_cv.Wait(wait_mu);
    sleepers.fetch_sub(1, std::memory_order_seq_cst);
    wait_mu.Unlock();
    return !stop.load(std::memory_order_acquire);
  }

  void Run(Slot& me) {
    PlatAltStackInstall();
    uint32_t csr = PlatFpuGetCsr();
    const Rows rows{me.part, n, kBandRows};
    uint64_t mine = 0;
    while (WaitFor(mine)) {
      const uint64_t avail = count.load(std::memory_order_acquire);
      const uint64_t b = base.load(std::memory_order_relaxed);
      for (; mine < avail; ++mine) {
        const Cmd& c = At(mine - b);
        if (!rows.Meets(c.y0, c.y1)) continue;
        if (c.is_clear) {
          const ClearCmd& k = c.clear;
          ClearRows(c.snap->ds.target, k.x1, k.y1, k.x2, k.y2, k.color, k.pc, k.depth, k.pz, rows);
        } else {
          if (c.snap->csr != csr) PlatFpuSetCsr(csr = c.snap->csr);
          Triangle(c.snap->ds, c.snap->nd, c.v[0], c.v[1], c.v[2], rows);
        }
      }
      me.done.store(mine, std::memory_order_seq_cst);
      if (finishing.load(std::memory_order_seq_cst)) {
        wait_mu.Lock();
        wait_mu.Unlock();
        done_cv.Broadcast();
      }
    }
    PlatAltStackFree();
  }

  static void* Main(void* arg) {
    Slot* s = (Slot*)arg;
    s->w->Run(*s);
    return nullptr;
  }

  // Ends the workers started so far.
  void Stop() {
    stop.store(true, std::memory_order_seq_cst);
    wait_mu.Lock();
    wait_mu.Unlock();
    work_cv.Broadcast();
    for (int i = 0; i < n; ++i)
      if (slot[i].th.valid) PlatThreadJoin(&slot[i].th);
  }
};

void QueueDraw(RasterContext& c, const Needs& nd) {
  Workers& w = *c.workers;
  w.mu.Lock();
  Snap s;
  s.ds = c;
  s.nd = nd;
  s.csr = PlatFpuGetCsr() & ~(uint32_t)FPU_FLAGS;
  w.NewSnap(s);
}

void QueueTriangle(RasterContext& c, const ScreenV& v0, const ScreenV& v1, const ScreenV& v2) {
  Workers& w = *c.workers;
  int y0, y1;
  if (!TriangleRows(c, v0, v1, v2, &y0, &y1)) return;
  Cmd& k = w.Next();
  k.y0 = y0;
  k.y1 = y1;
  k.snap = w.cur;
  k.is_clear = false;
  k.v[0] = v0;
  k.v[1] = v1;
  k.v[2] = v2;
  // big draws go to the workers while they are still being queued
  if (++w.written % 64 == 0) w.Publish();
}

void Publish(RasterContext& c) {
  Workers& w = *c.workers;
  w.Publish();
  w.mu.Unlock();
}

void QueueClear(RasterContext& c, int x1, int y1, int x2, int y2, bool color, uint16_t pc, bool depth,
                uint16_t pz) {
  QueueDraw(c, Needs{});
  Workers& w = *c.workers;
  Cmd& k = w.Next();
  k.y0 = y1;
  k.y1 = y2;
  k.snap = w.cur;
  k.is_clear = true;
  k.clear = ClearCmd{x1, y1, x2, y2, pc, pz, color, depth};
  ++w.written;
  Publish(c);
}

void WorkersFinish(RasterContext& c) {
  if (!c.workers) return;
  c.workers->mu.Lock();
  c.workers->Finish();
  c.workers->mu.Unlock();
}

namespace {

// The contexts that have workers, for RasterFinishAll.
struct Registry {
  PlatMutex mu;
  std::vector<RasterContext*> list;
  std::atomic<int> size{0};
};
Registry& Reg() {
  static Registry r;
  return r;
}

}  // namespace

void WorkersStop(RasterContext& c) {
  if (!c.workers) return;
  Registry& reg = Reg();
  reg.mu.Lock();
  reg.list.erase(std::remove(reg.list.begin(), reg.list.end(), &c), reg.list.end());
  reg.size.store((int)reg.list.size(), std::memory_order_release);
  reg.mu.Unlock();
  Workers* w = c.workers;
  w->mu.Lock();
  w->Finish();
  w->Stop();
  w->mu.Unlock();
  c.workers = nullptr;
  delete w;
}

}  // namespace rasterx

using namespace rasterx;

void RasterSetThreads(RasterContext* r, int n) {
  n = std::clamp(n, 1, kMaxThreads);
  if (n == RasterThreads(r)) return;
  WorkersStop(*r);
  if (n == 1) return;
  Workers* w = new Workers;
  w->n = n;
  for (int i = 0; i < n; ++i) {
    w->slot[i].w = w;
    w->slot[i].part = i;
    if (PlatThreadStart(&w->slot[i].th, &Workers::Main, &w->slot[i]) != 0) {
      fprintf(stderr, "raster: worker thread %d of %d could not start; drawing on one thread\n", i + 1, n);
      w->Stop();
      delete w;
      return;
    }
  }
  r->workers = w;
  Registry& reg = Reg();
  reg.mu.Lock();
  reg.list.push_back(r);
  reg.size.store((int)reg.list.size(), std::memory_order_release);
  reg.mu.Unlock();
}

int RasterThreads(const RasterContext* r) { return r->workers ? r->workers->n : 1; }

void RasterFinish(RasterContext* r) { WorkersFinish(*r); }

void RasterFinishAll() {
  Registry& reg = Reg();
  if (reg.size.load(std::memory_order_acquire) == 0) return;
  reg.mu.Lock();
  for (RasterContext* c : reg.list) WorkersFinish(*c);
  reg.mu.Unlock();
}

int RasterProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return 1;
}

int RasterAutoThreads() {
  const int p = RasterProcessors();
  return p >= 3 ? std::min(p, 4) : 1;
}
