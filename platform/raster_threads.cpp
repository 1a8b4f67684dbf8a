// The rasterizer's threads. The calling thread transforms, clips and culls,
// and puts each triangle, clear and row job it queues in the list of every
// band of rows it covers. A band's list is drawn by one thread at a time, in
// the order the calls came, so that each pixel sees the calls as the one
// thread would and the picture is the one thread's, byte for byte. Any
// worker takes any band that has work (its own every n-th band first), and
// the calling thread draws bands too whenever it waits. The queue is a
// ring: the caller runs ahead until the ring or a band's list is full, and
// waits for the bands only where the target or a texture is touched from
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

namespace {

constexpr int kBandRows = 16;  // rows of one band
constexpr int kMaxBands = 256;
constexpr int kMaxRows = kBandRows * kMaxBands;  // taller targets are drawn on the calling thread
constexpr int kBandParts = 1 << 16;              // Rows of exactly one band: more parts than bands
// The ring lets the caller run some thousand triangles ahead of the
// threads; a command is about 200 bytes, so a longer ring only costs
// memory (every chunk once filled stays resident).
constexpr int kChunk = 1024;      // commands a chunk
constexpr int kMaxChunks = 8;     // chunks in the ring: kChunk * kMaxChunks commands queued at most
constexpr int kSnapChunk = 128;   // draws a chunk of states
constexpr int kMaxSnapChunks = 8;
constexpr int kSetupChunk = 256;  // set-ups a chunk, of triangles over more than one band
constexpr int kMaxSetupChunks = 8;
constexpr int kBin = 1024;        // commands waiting in one band's list at most
constexpr int kPublish = 256;     // triangles of a big draw published at once
constexpr int kMaxThreads = 16;
constexpr int64_t kSpinNs = 50000;  // spinning before sleeping

// The states of one draw as the threads see them.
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

// A triangle's set-up, made by the first thread to draw one of its bands.
// The place knows its command by number + 1, so that the caller never
// writes it (its line stays with the threads that draw).
struct SharedSetup {
  std::atomic<uint64_t> making{0};  // the command whose set-up is being made
  std::atomic<uint64_t> made{0};    // the command whose set-up is here
  bool any = false;                 // the triangle draws something
  TriSetup t;
};

// A triangle or a clear of the target of its states, or a job over rows.
struct Cmd {
  const Snap* snap;
  SharedSetup* setup;  // triangles over more than one band
  CmdKind kind;
  union {
    ScreenV v[3];
    ClearCmd clear;
    RowsCmd rows;
  };
};

// The commands of one band of rows, in order: the caller writes the list
// and publishes its end; the thread holding the band draws from its head.
struct Band {
  // the caller's
  uint64_t written = 0;             // commands listed
  uint64_t head_seen = 0;           // the head when last looked at
  std::unique_ptr<uint64_t[]> bin;  // kBin command numbers
  alignas(64) std::atomic<uint64_t> tail{0};  // commands listed and published
  // the holder's
  alignas(64) std::atomic<uint64_t> head{0};  // commands drawn
  std::atomic<bool> busy{false};              // a thread holds the band
  const uint64_t* list = nullptr;             // bin, read where the caller's line is not
};

// Calls fn for each run of the rows of [0, height) that are the band's.
void RunRows(const RowsCmd& k, const Rows& rows) {
  for (int y = rows.part * rows.height; y < k.height; y += rows.parts * rows.height)
    k.fn(k.arg, y, std::min(y + rows.height, k.height));
}

}  // namespace

struct Workers {
  struct alignas(64) Slot {
    Workers* w = nullptr;
    int part = 0;
    PlatThread th;
  };

  // read by the threads, written when work is published
  alignas(64) std::atomic<uint64_t> count{0};  // commands published
  std::atomic<int> nbands{0};                  // bands in use
  int n = 0;          // worker threads
  uint64_t id = 0;    // tells these workers from others, for tickets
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
  std::unique_ptr<SharedSetup[]> setups[kMaxSetupChunks];
  uint64_t setup_end[kMaxSetupChunks] = {};  // commands written when a chunk of set-ups was left
  uint64_t nsetups = 0;
  Slot slot[kMaxThreads];
  Band band[kMaxBands];

  Cmd& At(uint64_t i) { return chunks[(i / kChunk) % kMaxChunks][i % kChunk]; }

  void Publish() {
    const int nb = nbands.load(std::memory_order_relaxed);
    for (int b = 0; b < nb; ++b)
      if (band[b].tail.load(std::memory_order_relaxed) != band[b].written)
        band[b].tail.store(band[b].written, std::memory_order_release);
    count.store(written, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) > 0) {
      wait_mu.Lock();
      wait_mu.Unlock();
      work_cv.Broadcast();
    }
  }

  // Band b is through the first `target` commands (the caller's view).
  bool BandDone(int b, uint64_t target) {
    const Band& d = band[b];
    const uint64_t h = d.head.load(std::memory_order_acquire);
    return h == d.written || d.bin[h % kBin] >= target;
  }

  bool AllDone(uint64_t target) {
    const int nb = nbands.load(std::memory_order_relaxed);
    for (int b = 0; b < nb; ++b)
      if (!BandDone(b, target)) return false;
    return true;
  }

  // Draws the published commands of band b below `limit`; the band is held.
  // False when there were none.
  bool RunBand(int b, uint64_t limit, uint32_t& csr) {
    Band& d = band[b];
    const uint64_t h0 = d.head.load(std::memory_order_relaxed);
    const uint64_t t = d.tail.load(std::memory_order_acquire);
    const Rows rows{b, kBandParts, kBandRows};
    uint64_t h = h0;
    for (; h < t; ++h) {
      const uint64_t i = d.list[h % kBin];
      if (i >= limit) break;
      if (h + 2 < t) {
        // the caller wrote the commands on its own core
        const char* p = (const char*)&At(d.list[(h + 2) % kBin]);
        for (size_t o = 0; o < sizeof(Cmd); o += 64) _mm_prefetch(p + o, _MM_HINT_T0);
      }
      const Cmd& c = At(i);
      if (c.kind == kClear) {
        const ClearCmd& k = c.clear;
        ClearRows(c.snap->ds.target, k.x1, k.y1, k.x2, k.y2, k.color, k.pc, k.depth, k.pz, rows);
      } else if (c.kind == kRows) {
        RunRows(c.rows, rows);
      } else {
        if (c.snap->csr != csr) PlatFpuSetCsr(csr = c.snap->csr);
        DrawTriangle(i, c, rows);
      }
      // the caller may be waiting for space in the list or the ring
      if ((h & 63) == 63) d.head.store(h + 1, std::memory_order_release);
    }
    d.head.store(h, std::memory_order_release);
    return h != h0;
  }

  // Lets the threads waiting in Help look again.
  void Released() {
    if (finishing.load(std::memory_order_seq_cst)) {
      wait_mu.Lock();
      wait_mu.Unlock();
      done_cv.Broadcast();
    }
  }

  // The rows `rows` of a triangle, set up once for all its bands.
  static void DrawTriangle(uint64_t i, const Cmd& c, const Rows& rows) {
    const DrawState& ds = c.snap->ds;
    const Needs& nd = c.snap->nd;
    SharedSetup* ss = c.setup;
    if (!ss) {
      Triangle(ds, nd, c.v[0], c.v[1], c.v[2], rows);
      return;
    }
    const uint64_t me = i + 1;
    if (ss->made.load(std::memory_order_acquire) == me) {
      if (ss->any) TriangleDraw(ds, nd, ss->t, rows);
      return;
    }
    uint64_t m = ss->making.load(std::memory_order_relaxed);
    if (m != me && ss->making.compare_exchange_strong(m, me, std::memory_order_acquire)) {
      ss->any = TriangleSetup(ds, nd, c.v[0], c.v[1], c.v[2], &ss->t);
      ss->made.store(me, std::memory_order_release);
      if (ss->any) TriangleDraw(ds, nd, ss->t, rows);
    } else {
      // another thread is at it: the same arithmetic here
      Triangle(ds, nd, c.v[0], c.v[1], c.v[2], rows);
    }
  }

  bool TryBand(int b, uint64_t limit, uint32_t& csr) {
    Band& d = band[b];
    if (d.head.load(std::memory_order_relaxed) >= d.tail.load(std::memory_order_relaxed)) return false;
    if (d.busy.load(std::memory_order_relaxed) || d.busy.exchange(true, std::memory_order_acquire)) return false;
    const bool ran = RunBand(b, limit, csr);
    d.busy.store(false, std::memory_order_seq_cst);
    Released();
    return ran;
  }

  // Draws what it can of the bands with published work, those of `part`
  // first; false when it found none free.
  bool DrawSome(int part, uint64_t limit, uint32_t& csr) {
    const int nb = nbands.load(std::memory_order_acquire);
    bool ran = false;
    for (int b = part; b < nb; b += n) ran |= TryBand(b, limit, csr);
    if (ran) return true;
    for (int k = 1; k < nb; ++k) {
      const int b = (part + k) % nb;
      if (b % n != part) ran |= TryBand(b, limit, csr);
    }
    return ran;
  }

  // Some band has published work below `limit` that no thread holds.
  bool AnyFree(uint64_t limit) {
    const int nb = nbands.load(std::memory_order_relaxed);
    for (int b = 0; b < nb; ++b) {
      const Band& d = band[b];
      const uint64_t h = d.head.load(std::memory_order_acquire);
      if (h < d.tail.load(std::memory_order_acquire) && !d.busy.load(std::memory_order_seq_cst) &&
          d.bin[h % kBin] < limit)
        return true;
    }
    return false;
  }

  // The calling thread draws bands, commands below `limit`, until done().
  template <class F>
  void Help(uint64_t limit, F done) {
    if (done()) return;
    Publish();
    const uint32_t csr0 = PlatFpuGetCsr();
    uint32_t csr = csr0;
    int64_t t0 = PlatNowNs();
    for (int k = 0; !done(); ++k) {
      if (DrawSome(n - 1, limit, csr)) {
        k = 0;
        t0 = PlatNowNs();
        continue;
      }
      _mm_pause();
      if ((k & 63) == 63 && PlatNowNs() - t0 > kSpinNs) {
        wait_mu.Lock();
        finishing.store(true, std::memory_order_seq_cst);
        while (!done() && !AnyFree(limit)) done_cv.Wait(wait_mu);
        finishing.store(false, std::memory_order_seq_cst);
        wait_mu.Unlock();
        t0 = PlatNowNs();
      }
    }
    if (csr != csr0) PlatFpuSetCsr(csr0);
  }

  // Waits until every band is through the first `target` commands.
  void WaitDone(uint64_t target) {
    Help(target, [&] { return AllDone(target); });
  }

  // Waits until the bands are through everything written.
  void Finish() { WaitDone(written); }

  // Bands up to row y are in use.
  void Cover(int y) {
    const int need = std::min((y + kBandRows - 1) / kBandRows, kMaxBands);
    const int nb = nbands.load(std::memory_order_relaxed);
    if (need <= nb) return;
    for (int b = nb; b < need; ++b) {
      Band& d = band[b];
      if (!d.bin) d.bin.reset(new uint64_t[kBin]);
      d.list = d.bin.get();
    }
    nbands.store(need, std::memory_order_release);
  }

  // Puts command i in the lists of the bands of rows [y0, y1).
  void List(uint64_t i, int y0, int y1) {
    Cover(y1);
    for (int b = y0 / kBandRows; b * kBandRows < y1; ++b) {
      Band& d = band[b];
      if (d.written - d.head_seen >= (uint64_t)kBin) {
        Help(~(uint64_t)0, [&] {
          d.head_seen = d.head.load(std::memory_order_acquire);
          return d.written - d.head_seen < (uint64_t)kBin;
        });
      }
      d.bin[d.written % kBin] = i;
      ++d.written;
    }
  }

  // The next command's place; a place of the ring is taken again once the
  // bands are through the chunk that had it.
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

  // A fresh place for a set-up, in a ring as the states are.
  SharedSetup* NewSetup() {
    const int c = (int)((nsetups / kSetupChunk) % kMaxSetupChunks);
    if (nsetups % kSetupChunk == 0) {
      if (nsetups > 0) setup_end[(c + kMaxSetupChunks - 1) % kMaxSetupChunks] = written;
      if (nsetups >= (uint64_t)kSetupChunk * kMaxSetupChunks) WaitDone(setup_end[c]);
      if (!setups[c]) setups[c].reset(new SharedSetup[kSetupChunk]);
    }
    SharedSetup* s = &setups[c][nsetups % kSetupChunk];
    ++nsetups;
    return s;
  }

  // Waits until something is published after `seen`; false when the
  // workers are to stop.
  bool WaitFor(uint64_t seen) {
    const int64_t t0 = PlatNowNs();
    for (int k = 0;; ++k) {
      if (stop.load(std::memory_order_acquire)) return false;
      if (count.load(std::memory_order_acquire) != seen) return true;
      _mm_pause();
      if ((k & 63) == 63 && PlatNowNs() - t0 > kSpinNs) break;
    }
    wait_mu.Lock();
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (count.load(std::memory_order_seq_cst) == seen && !stop.load(std::memory_order_seq_cst))
      work_cv.Wait(wait_mu);
    sleepers.fetch_sub(1, std::memory_order_seq_cst);
    wait_mu.Unlock();
    return !stop.load(std::memory_order_acquire);
  }

  void Run(Slot& me) {
    PlatAltStackInstall();
    uint32_t csr = PlatFpuGetCsr();
    for (;;) {
      const uint64_t seen = count.load(std::memory_order_acquire);
      if (DrawSome(me.part, ~(uint64_t)0, csr)) continue;
      if (!WaitFor(seen)) break;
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
  if (y1 > kMaxRows) {
    w.Finish();
    Triangle(c, w.cur->nd, v0, v1, v2);
    return;
  }
  Cmd& k = w.Next();
  k.snap = w.cur;
  k.setup = y0 / kBandRows != (y1 - 1) / kBandRows ? w.NewSetup() : nullptr;
  k.kind = kTriangle;
  k.v[0] = v0;
  k.v[1] = v1;
  k.v[2] = v2;
  w.List(w.written, y0, y1);
  // big draws go to the workers while they are still being queued
  if (++w.written % kPublish == 0) w.Publish();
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
  if (y2 > kMaxRows) {
    w.Finish();
    ClearRows(c.target, x1, y1, x2, y2, color, pc, depth, pz);
    Publish(c);
    return;
  }
  Cmd& k = w.Next();
  k.snap = w.cur;
  k.kind = kClear;
  k.clear = ClearCmd{x1, y1, x2, y2, pc, pz, color, depth};
  w.List(w.written, y1, y2);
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
  w->id = ++ids;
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

bool RasterQueueRowsAll(RasterRowsFn fn, const void* arg, size_t size, int height, RasterTicket* t) {
  if (size > kRasterRowsArg || height <= 0 || height > kMaxRows) return false;
  Registry& reg = Reg();
  if (reg.size.load(std::memory_order_acquire) != 1) return false;
  reg.mu.Lock();
  Workers* w = reg.list.size() == 1 ? reg.list[0]->workers : nullptr;
  if (w) {
    w->mu.Lock();
    Cmd& k = w->Next();
    k.snap = nullptr;
    k.kind = kRows;
    k.rows.fn = fn;
    k.rows.height = height;
    memcpy(k.rows.arg, arg, size);
    w->List(w->written, 0, height);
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
