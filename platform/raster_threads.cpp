// The rasterizer's worker threads. The calling thread transforms, clips and
// culls; the triangles, clears and row jobs it queues are drawn in 2n
// parts, each the rows of every 2n-th band of the target, each drawn by one
// thread at a time in the order the calls came, so that the picture is the
// one thread's, byte for byte. A worker takes a stretch of the part
// furthest behind that nobody has; the calling thread, while it waits,
// draws the parts nobody has taken: n threads draw with n - 1 workers. The queue is a ring:
// the caller runs ahead until the ring is full, and waits only where the
// target or a texture is touched from outside (RasterFinish,
// RasterFinishAll) or for one queued job (RasterWaitTicket).
#include <immintrin.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/fpu.h"
#include "platform/raster_core.h"
#include "platform/thread.h"

namespace rasterx {

namespace {

constexpr int kBandRows = 16;     // rows of one band
// The ring lets the caller run some thousand triangles ahead of the
// workers; a command is about 200 bytes, so a longer ring only costs
// memory (every chunk once filled stays resident).
constexpr int kChunk = 1024;      // commands a chunk
constexpr int kMaxChunks = 8;     // chunks in the ring: kChunk * kMaxChunks commands queued at most
constexpr int kSnapChunk = 128;   // draws a chunk of states
constexpr int kMaxSnapChunks = 8;
constexpr int kMaxThreads = 16;
constexpr uint64_t kSlice = 512;  // commands a worker draws of a part before it looks again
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

struct RowsCmd {
  RasterRowsFn fn;
  int height;
  alignas(8) unsigned char arg[kRasterRowsArg];
};

enum CmdKind : uint8_t { kTriangle, kClear, kRows };

// A triangle or a clear of the target of its states, or a job over rows.
struct Cmd {
  int32_t y0, y1;  // the rows it covers
  const Snap* snap;
  CmdKind kind;
  union {
    ScreenV v[3];
    ClearCmd clear;
    RowsCmd rows;
  };
};

// Calls fn for each run of the rows of [0, height) that are the worker's.
void RunRows(const RowsCmd& k, const Rows& rows) {
  for (int y = rows.part * rows.height; y < k.height; y += rows.parts * rows.height)
    k.fn(k.arg, y, std::min(y + rows.height, k.height));
}

}  // namespace

struct Workers {
  // The rows of every parts-th band, from its own: drawn by one thread at a
  // time, whichever claims it, in the order the commands came.
  struct alignas(64) Part {
    std::atomic<uint64_t> done{0};  // commands this part is through
    std::atomic<bool> busy{false};  // claimed by a thread
  };
  struct alignas(64) Slot {
    Workers* w = nullptr;
    int home = 0;  // where its look for the part furthest behind starts (first of equals)
    PlatThread th;
  };

  // read by the workers, written when work is published
  alignas(64) std::atomic<uint64_t> count{0};  // commands published
  std::atomic<uint64_t> kicks{0};  // parts left with work by the calling thread
  int n = 0;                       // threads drawing: the workers and the calling thread
  int parts = 0;
  uint64_t id = 0;  // tells these workers from others, for tickets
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
  uint64_t snap_end[kMaxSnapChunks] = {};  // commands written when a chunk of states was left
  uint64_t nsnaps = 0;
  const Snap* cur = nullptr;  // the states of the draw being queued
  Part part[2 * kMaxThreads];
  Slot slot[kMaxThreads - 1];  // the workers: n - 1 of them

  Cmd& At(uint64_t i) { return chunks[(i / kChunk) % kMaxChunks][i % kChunk]; }

  void WakeSleepers() {
    if (sleepers.load(std::memory_order_seq_cst) > 0) {
      wait_mu.Lock();
      wait_mu.Unlock();
      work_cv.Broadcast();
    }
  }

  void Publish() {
    count.store(written, std::memory_order_seq_cst);
    WakeSleepers();
  }

  bool AllDone(uint64_t target) {
    for (int i = 0; i < parts; ++i)
      if (part[i].done.load(std::memory_order_seq_cst) < target) return false;
    return true;
  }

  // Claims part p when it has commands before `end` left.
  bool TryClaim(int p, uint64_t end) {
    Part& pt = part[p];
    if (pt.done.load(std::memory_order_acquire) >= end || pt.busy.load(std::memory_order_relaxed)) return false;
    if (pt.busy.exchange(true, std::memory_order_acquire)) return false;
    if (pt.done.load(std::memory_order_relaxed) < end) return true;
    pt.busy.store(false, std::memory_order_release);
    return false;
  }

  // Draws the claimed part p's commands up to `end` and lets it go; csr is
  // the thread's floating-point control as last set.
  void Drain(int p, uint64_t end, uint32_t* csr) {
    Part& pt = part[p];
    const Rows rows{p, parts, kBandRows};
    uint64_t i = pt.done.load(std::memory_order_relaxed);
    for (; i < end; ++i) {
      const Cmd& c = At(i);
      if (!rows.Meets(c.y0, c.y1)) {
      } else if (c.kind == kClear) {
        const ClearCmd& k = c.clear;
        ClearRows(c.snap->ds.target, k.x1, k.y1, k.x2, k.y2, k.color, k.pc, k.depth, k.pz, rows);
      } else if (c.kind == kRows) {
        RunRows(c.rows, rows);
      } else {
        if (c.snap->csr != *csr) PlatFpuSetCsr(*csr = c.snap->csr);
        Triangle(c.snap->ds, c.snap->nd, c.v[0], c.v[1], c.v[2], rows);
      }
      // the caller may be waiting for space in the ring
      if ((i & (kChunk - 1)) == kChunk - 1) pt.done.store(i + 1, std::memory_order_release);
    }
    pt.done.store(i, std::memory_order_seq_cst);
    pt.busy.store(false, std::memory_order_seq_cst);
  }

  // The calling thread, waiting: draws parts nobody has claimed up to
  // `target`. False when there was none.
  bool Help(uint64_t target) {
    const uint32_t saved = PlatFpuGetCsr();
    uint32_t csr = saved;
    bool helped = false;
    for (int j = 0; j < parts; ++j) {
      const int p = (n - 1 + j) % parts;
      if (!TryClaim(p, target)) continue;
      Drain(p, target, &csr);
      helped = true;
      // a worker that found the part claimed may be asleep
      if (part[p].done.load(std::memory_order_relaxed) < count.load(std::memory_order_relaxed)) {
        kicks.fetch_add(1, std::memory_order_seq_cst);
        WakeSleepers();
      }
    }
    if (helped) PlatFpuSetCsr(saved);
    return helped;
  }

  // Waits until every part is through the first `target` commands, drawing
  // what no worker has taken.
  void WaitDone(uint64_t target) {
    if (AllDone(target)) return;
    Publish();
    int64_t t0 = PlatNowNs();
    for (int k = 0; !AllDone(target); ++k) {
      if (Help(target)) {
        t0 = PlatNowNs();
        continue;
      }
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
  }

  // Waits until the workers are through everything written.
  void Finish() { WaitDone(written); }

  // The next command's place; a place of the ring is taken again once the
  // workers are through the chunk that had it.
  Cmd& Next() {
    const uint64_t i = written;
    const int c = (int)((i / kChunk) % kMaxChunks);
    if (i % kChunk == 0 && i >= (uint64_t)kChunk * kMaxChunks) WaitDone(i - (uint64_t)kChunk * (kMaxChunks - 1));
    if (!chunks[c]) chunks[c].reset(new Cmd[kChunk]);
    return At(i);
  }

  void NewSnap(const Snap& s) {
    const int c = (int)((nsnaps / kSnapChunk) % kMaxSnapChunks);
    if (nsnaps % kSnapChunk == 0) {
      if (nsnaps > 0) snap_end[(c + kMaxSnapChunks - 1) % kMaxSnapChunks] = written;
      // the commands of the states this chunk held are done
      if (nsnaps >= (uint64_t)kSnapChunk * kMaxSnapChunks) WaitDone(snap_end[c]);
      if (!snaps[c]) snaps[c].reset(new Snap[kSnapChunk]);
    }
    Snap& d = snaps[c][nsnaps % kSnapChunk];
    d = s;
    cur = &d;
    ++nsnaps;
  }

  // Waits for more work than `seen` commands published and `kicked` parts
  // left over; false when the workers are to stop.
  bool WaitFor(uint64_t seen, uint64_t kicked) {
    auto same = [&](std::memory_order o) {
      return count.load(o) == seen && kicks.load(o) == kicked && !stop.load(o);
    };
    const int64_t t0 = PlatNowNs();
    for (int k = 0; same(std::memory_order_acquire); ++k) {
      _mm_pause();
      if ((k & 63) == 63 && PlatNowNs() - t0 > kSpinNs) {
        wait_mu.Lock();
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        while (same(std::memory_order_seq_cst)) work_cv.Wait(wait_mu);
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
        wait_mu.Unlock();
        break;
      }
    }
    return !stop.load(std::memory_order_acquire);
  }

  void Run(Slot& me) {
    PlatAltStackInstall();
    uint32_t csr = PlatFpuGetCsr();
    for (;;) {
      const uint64_t kicked = kicks.load(std::memory_order_seq_cst);
      const uint64_t avail = count.load(std::memory_order_seq_cst);
      bool drew = false;
      for (int tries = 0; tries < parts && !drew; ++tries) {
        // the part furthest behind that nobody has, its own first of equals
        int best = -1;
        uint64_t least = avail;
        for (int j = 0; j < parts; ++j) {
          const int p = (me.home + j) % parts;
          const uint64_t d = part[p].done.load(std::memory_order_acquire);
          if (d < least && !part[p].busy.load(std::memory_order_relaxed)) least = d, best = p;
        }
        if (best < 0) break;
        if (!TryClaim(best, avail)) continue;
        Drain(best, std::min(avail, least + kSlice), &csr);
        drew = true;
      }
      if (drew) {
        if (finishing.load(std::memory_order_seq_cst)) {
          wait_mu.Lock();
          wait_mu.Unlock();
          done_cv.Broadcast();
        }
      } else if (!WaitFor(avail, kicked)) {
        break;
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
    for (int i = 0; i < n - 1; ++i)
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
  k.kind = kTriangle;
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
  k.kind = kClear;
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

// A forked child has only the thread that forked: the workers are left
// through everything queued before the fork, and the child's contexts
// forget theirs and draw on that one thread.
void ForkPrepare() {
  Registry& reg = Reg();
  reg.mu.Lock();
  for (RasterContext* c : reg.list) {
    c->workers->mu.Lock();
    c->workers->Finish();
  }
}

void ForkParent() {
  Registry& reg = Reg();
  for (RasterContext* c : reg.list) c->workers->mu.Unlock();
  reg.mu.Unlock();
}

void ForkChild() {
  Registry& reg = Reg();
  static std::vector<Workers*> orphans;  // their threads are gone; their memory stays
  for (RasterContext* c : reg.list) {
    orphans.push_back(c->workers);
    c->workers = nullptr;
  }
  reg.list.clear();
  reg.size.store(0, std::memory_order_release);
  // a recursive lock knows its owner by thread id, and the child's differs
  new (&reg.mu) PlatMutex;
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
  static const int fork_handlers = pthread_atfork(&ForkPrepare, &ForkParent, &ForkChild);
  (void)fork_handlers;
  static std::atomic<uint64_t> ids{0};
  Workers* w = new Workers;
  w->n = n;
  w->parts = 2 * n;
  w->id = ++ids;
  for (int i = 0; i < n - 1; ++i) {
    w->slot[i].w = w;
    w->slot[i].home = i;
    if (PlatThreadStart(&w->slot[i].th, &Workers::Main, &w->slot[i]) != 0) {
      fprintf(stderr, "raster: worker thread %d of %d could not start; drawing on one thread\n", i + 1, n - 1);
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

bool RasterQueueRowsAll(RasterRowsFn fn, const void* arg, size_t size, int height, RasterTicket* t) {
  if (size > kRasterRowsArg || height <= 0) return false;
  Registry& reg = Reg();
  if (reg.size.load(std::memory_order_acquire) != 1) return false;
  reg.mu.Lock();
  Workers* w = reg.list.size() == 1 ? reg.list[0]->workers : nullptr;
  if (w) {
    w->mu.Lock();
    Cmd& k = w->Next();
    k.y0 = 0;
    k.y1 = height;
    k.snap = nullptr;
    k.kind = kRows;
    k.rows.fn = fn;
    k.rows.height = height;
    memcpy(k.rows.arg, arg, size);
    ++w->written;
    w->Publish();
    *t = RasterTicket{w->id, w->written};
    w->mu.Unlock();
  }
  reg.mu.Unlock();
  return w != nullptr;
}

void RasterWaitTicket(const RasterTicket& t) {
  Registry& reg = Reg();
  if (t.workers == 0 || reg.size.load(std::memory_order_acquire) == 0) return;
  reg.mu.Lock();
  for (RasterContext* c : reg.list) {
    Workers* w = c->workers;
    if (w->id != t.workers) continue;
    w->mu.Lock();
    w->WaitDone(std::min(t.n, w->written));
    w->mu.Unlock();
  }
  reg.mu.Unlock();
}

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
