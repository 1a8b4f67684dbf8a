// The rasterizer's worker threads. The calling thread transforms, clips,
// culls and sets each triangle up once; the triangles, clears and row jobs
// it queues are drawn in 2n parts, each the rows of every 2n-th band of the
// target, each drawn by one thread at a time in the order the calls came,
// so that the picture is the one thread's, byte for byte. A worker takes a
// stretch of the part furthest behind that nobody has; the calling thread,
// while it waits, draws the parts nobody has taken: n threads draw with
// n - 1 workers. The queue is a ring: the caller runs ahead until the ring
// is full, and waits only where the target or a texture is touched from
// outside (RasterFinish, RasterFinishAll) or for one queued job
// (RasterWaitTicket).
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

void (*g_claim_hook)(int worker, int part) = nullptr;

namespace {

constexpr int kBandRows = 16;  // rows of one band
// The ring lets the caller run some thousand triangles ahead of the
// workers; a command is about 200 bytes, so a longer ring only costs
// memory (every chunk once filled stays resident).
constexpr int kChunk = 1024;     // commands a chunk
constexpr int kMaxChunks = 8;    // chunks in the ring: kChunk * kMaxChunks commands queued at most
constexpr int kSnapChunk = 128;  // draws a chunk of states
constexpr int kMaxSnapChunks = 8;
constexpr int kMaxThreads = 16;
constexpr uint64_t kSlice = 512;      // commands a worker draws of a part before it looks again
constexpr int64_t kSpinNs = 50000;    // spinning before sleeping
constexpr int64_t kNapNs = 1000000;   // sleeps while parts are held
constexpr int64_t kStuckNs = 200000;  // a holder standing still this long is not running
constexpr uint64_t kAheadSlice = 64;  // commands the waiting thread draws past what it waits for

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

// A triangle (set up once, by the queueing thread) or a clear of the
// target of its states, or a job over rows.
struct Cmd {
  const Snap* snap;
  CmdKind kind;
  union {
    TriSetup tri;
    ClearCmd clear;
    RowsCmd rows;
  };
  Cmd() {}
};

// The rows a command covers, kept apart so that a part's look through the
// queue reads a few bytes a command.
struct Head {
  int32_t y0, y1;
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
  // A part's state in one word: the commands it is through, the thread
  // that holds it (0 nobody, workers 1 to n - 1, kWaiter the thread that
  // waits), and whether that thread is inside a command. A holder that is
  // not inside a command and has not moved for kStuckNs is not running: any
  // thread may take the part over from it, and the holder finds out at its
  // next command.
  struct alignas(64) Part {
    std::atomic<uint64_t> state{0};
  };
  static constexpr uint64_t kDoneMask = (1ull << 48) - 1;
  static constexpr uint64_t kInside = 1ull << 56;
  static constexpr int kWaiter = 255;
  static uint64_t Done(uint64_t s) { return s & kDoneMask; }
  static int Holder(uint64_t s) { return (int)((s >> 48) & 0xFF); }
  static uint64_t State(uint64_t done, int holder) { return done | (uint64_t)holder << 48; }

  struct alignas(64) Slot {
    Workers* w = nullptr;
    int home = 0;  // where its look for the part furthest behind starts (first of equals)
    PlatThread th;
  };

  // Held parts a thread saw standing still, and since when.
  struct Watch {
    uint64_t state[2 * kMaxThreads] = {};
    int64_t since[2 * kMaxThreads] = {};
  };

  // read by the workers, written when work is published
  alignas(64) std::atomic<uint64_t> count{0};  // commands published
  std::atomic<uint64_t> kicks{0};              // parts let go of with work left
  int n = 0;                                   // threads drawing: the workers and the calling thread
  int parts = 0;
  uint64_t id = 0;  // tells these workers from others, for tickets
  std::unique_ptr<Cmd[]> chunks[kMaxChunks];
  std::unique_ptr<Head[]> heads[kMaxChunks];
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
  Head& HeadAt(uint64_t i) { return heads[(i / kChunk) % kMaxChunks][i % kChunk]; }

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

  uint64_t DoneOf(int p) const { return Done(part[p].state.load(std::memory_order_seq_cst)); }

  bool AllDone(uint64_t target) const {
    for (int i = 0; i < parts; ++i)
      if (DoneOf(i) < target) return false;
    return true;
  }

  // Some part is held by a thread (which may not be running).
  bool AnyHeld() const {
    for (int i = 0; i < parts; ++i)
      if (Holder(part[i].state.load(std::memory_order_relaxed))) return true;
    return false;
  }

  // Claims part p for thread `me` when nobody holds it and it has commands
  // before `end` left.
  bool TryClaim(int p, int me, uint64_t end) {
    uint64_t st = part[p].state.load(std::memory_order_acquire);
    if (Holder(st) || Done(st) >= end) return false;
    return part[p].state.compare_exchange_strong(st, State(Done(st), me), std::memory_order_acquire);
  }

  // Takes part p over for `me` when its holder, outside any command, has
  // not moved since w saw it kStuckNs or more ago.
  bool TryTakeOver(int p, int me, uint64_t end, Watch& w, int64_t now) {
    uint64_t st = part[p].state.load(std::memory_order_acquire);
    if (!Holder(st) || (st & kInside) || Done(st) >= end) return false;
    if (w.state[p] != st) {
      w.state[p] = st;
      w.since[p] = now;
      return false;
    }
    if (now - w.since[p] < kStuckNs) return false;
    return part[p].state.compare_exchange_strong(st, State(Done(st), me), std::memory_order_acquire);
  }

  // Draws the commands of part p, held by `me`, up to `end` and lets it go
  // (unless another thread took it over meanwhile); csr is the thread's
  // floating-point control as last set.
  void Drain(int p, int me, uint64_t end, uint32_t* csr) {
    if (me != kWaiter && g_claim_hook) g_claim_hook(me, p);
    std::atomic<uint64_t>& ps = part[p].state;
    const Rows rows{p, parts, kBandRows};
    uint64_t st = ps.load(std::memory_order_acquire);
    uint64_t i = Done(st);
    while (i < end) {
      while (i < end && !rows.Meets(HeadAt(i).y0, HeadAt(i).y1)) ++i;
      if (i == end) break;
      // inside command i, unless the part was taken over
      if (!ps.compare_exchange_strong(st, State(i, me) | kInside, std::memory_order_acq_rel)) return;
      const Cmd& c = At(i);
      if (c.kind == kClear) {
        const ClearCmd& k = c.clear;
        ClearRows(c.snap->ds.target, k.x1, k.y1, k.x2, k.y2, k.color, k.pc, k.depth, k.pz, rows);
      } else if (c.kind == kRows) {
        RunRows(c.rows, rows);
      } else {
        if (c.snap->csr != *csr) PlatFpuSetCsr(*csr = c.snap->csr);
        TriangleDraw(c.snap->ds, c.snap->nd, c.tri, rows);
      }
      st = State(++i, me);
      ps.store(st, std::memory_order_release);
    }
    if (!ps.compare_exchange_strong(st, State(i, 0), std::memory_order_seq_cst)) return;
    // threads that found the part held may be asleep
    if (i < count.load(std::memory_order_seq_cst)) {
      kicks.fetch_add(1, std::memory_order_seq_cst);
      WakeSleepers();
    }
    if (finishing.load(std::memory_order_seq_cst)) {
      wait_mu.Lock();
      wait_mu.Unlock();
      done_cv.Broadcast();
    }
  }

  // The waiting thread: draws parts nobody has claimed up to `target`, and
  // takes over those held by a thread that is not running; when every part
  // behind `target` is held, a stretch of work queued after it. False when
  // there was nothing to draw.
  bool Help(uint64_t target, Watch& w) {
    const uint32_t saved = PlatFpuGetCsr();
    uint32_t csr = saved;
    bool helped = false;
    for (int j = 0; j < parts; ++j) {
      const int p = (n - 1 + j) % parts;
      if (!TryClaim(p, kWaiter, target)) continue;
      Drain(p, kWaiter, target, &csr);
      helped = true;
    }
    if (!helped) {
      const int64_t now = PlatNowNs();
      for (int p = 0; p < parts; ++p) {
        if (!TryTakeOver(p, kWaiter, target, w, now)) continue;
        Drain(p, kWaiter, target, &csr);
        helped = true;
      }
    }
    if (!helped) {
      const uint64_t avail = count.load(std::memory_order_acquire);
      for (int j = 0; j < parts && !helped; ++j) {
        const int p = (n - 1 + j) % parts;
        if (!TryClaim(p, kWaiter, avail)) continue;
        Drain(p, kWaiter, std::min(avail, DoneOf(p) + kAheadSlice), &csr);
        helped = true;
      }
    }
    if (helped) PlatFpuSetCsr(saved);
    return helped;
  }

  // Waits until every part is through the first `target` commands, drawing
  // what no worker has taken. Sleeps in short naps while parts are held, to
  // look again for holders that stopped.
  void WaitDone(uint64_t target) {
    if (AllDone(target)) return;
    Publish();
    Watch watch;
    int64_t t0 = PlatNowNs();
    for (int k = 0; !AllDone(target); ++k) {
      if (Help(target, watch)) {
        t0 = PlatNowNs();
        continue;
      }
      _mm_pause();
      if ((k & 63) == 63 && PlatNowNs() - t0 > kSpinNs) {
        wait_mu.Lock();
        finishing.store(true, std::memory_order_seq_cst);
        if (!AllDone(target)) done_cv.WaitUntil(wait_mu, PlatNowNs() + kNapNs);
        finishing.store(false, std::memory_order_seq_cst);
        wait_mu.Unlock();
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
    if (!chunks[c]) {
      chunks[c].reset(new Cmd[kChunk]);
      heads[c].reset(new Head[kChunk]);
    }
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
  // let go of; false when the workers are to stop. While parts are held it
  // sleeps in naps, to look again for holders that stopped.
  bool WaitFor(uint64_t seen, uint64_t kicked) {
    auto same = [&](std::memory_order o) { return count.load(o) == seen && kicks.load(o) == kicked && !stop.load(o); };
    const int64_t t0 = PlatNowNs();
    for (int k = 0; same(std::memory_order_acquire); ++k) {
      _mm_pause();
      if ((k & 63) == 63 && PlatNowNs() - t0 > kSpinNs) {
        wait_mu.Lock();
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        if (AnyHeld()) {
          if (same(std::memory_order_seq_cst)) work_cv.WaitUntil(wait_mu, PlatNowNs() + kNapNs);
        } else {
          while (same(std::memory_order_seq_cst)) work_cv.Wait(wait_mu);
        }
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
    const int self = (int)(&me - slot) + 1;
    Watch watch;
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
          const uint64_t st = part[p].state.load(std::memory_order_acquire);
          if (Done(st) < least && !Holder(st)) least = Done(st), best = p;
        }
        if (best < 0) break;
        if (!TryClaim(best, self, avail)) continue;
        Drain(best, self, std::min(avail, least + kSlice), &csr);
        drew = true;
      }
      if (!drew) {
        const int64_t now = PlatNowNs();
        for (int p = 0; p < parts && !drew; ++p) {
          if (!TryTakeOver(p, self, avail, watch, now)) continue;
          Drain(p, self, avail, &csr);
          drew = true;
        }
      }
      if (!drew && !WaitFor(avail, kicked)) break;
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
  Cmd& k = w.Next();
  if (!TriangleSetup(c, w.cur->nd, v0, v1, v2, &k.tri)) return;
  w.HeadAt(w.written) = Head{k.tri.y0, k.tri.y1};
  k.snap = w.cur;
  k.kind = kTriangle;
  // big draws go to the workers while they are still being queued
  if (++w.written % 64 == 0) w.Publish();
}

void Publish(RasterContext& c) {
  Workers& w = *c.workers;
  w.Publish();
  w.mu.Unlock();
}

void QueueClear(RasterContext& c, int x1, int y1, int x2, int y2, bool color, uint16_t pc, bool depth, uint16_t pz) {
  QueueDraw(c, Needs{});
  Workers& w = *c.workers;
  Cmd& k = w.Next();
  w.HeadAt(w.written) = Head{y1, y2};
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
    w->HeadAt(w->written) = Head{0, height};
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
