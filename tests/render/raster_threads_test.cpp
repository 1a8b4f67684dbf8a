// The rasterizer with worker threads against one thread: the reference load,
// queues longer than the workers' store, textures rebuilt and targets changed
// between queued draws must give the same bytes of colour and depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "platform/fpu.h"
#include "platform/raster.h"
#include "platform/raster_core.h"
#include "platform/raster_frame.h"
#include "raster_util.h"
#include "tests/support/raster_scene.h"

namespace {

struct Picture {
  std::vector<uint16_t> pix, z;
  bool operator==(const Picture& o) const { return pix == o.pix && z == o.z; }
};

Picture ReferenceLoad(int w, int h, int threads) {
  raster_scene::Frame f(w, h);
  raster_scene::SceneGeometry g;
  raster_scene::SceneStates(f.r);
  RasterSetThreads(f.r, threads);
  EXPECT_EQ(RasterThreads(f.r), threads);
  raster_scene::DrawScene(f, g);
  return Picture{f.pix, f.z};
}

TEST(RasterThreads, ReferenceLoadIsTheSameWithAnyThreadCount) {
  for (auto [w, h] : {std::pair{640, 480}, std::pair{1024, 768}, std::pair{333, 250}}) {
    const Picture one = ReferenceLoad(w, h, 1);
    int drawn = 0;
    for (uint16_t z : one.z) drawn += z != 0xFFFF;
    ASSERT_GT(drawn, w * h / 3) << "the scene covers the frame";
    for (int threads : {2, 4, 7, 8})
      EXPECT_TRUE(ReferenceLoad(w, h, threads) == one) << w << "x" << h << ", " << threads;
  }
}

// Many small draws into two frames in turn, each draw one triangle with its
// own colour, a texture rebuilt with other texels halfway, a clear between,
// and one draw of more triangles than the workers hold at once.
void ManyDraws(int threads, Picture* a, Picture* b) {
  constexpr int W = 160, H = 120;
  a->pix.assign(W * H, 0);
  a->z.assign(W * H, 0xFFFF);
  b->pix.assign(W * H, 0);
  b->z.assign(W * H, 0xFFFF);
  RasterContext* r = RasterCreate();
  RasterSetThreads(r, threads);
  RasterSetState(r, RS_CULLMODE, RASTER_CULL_NONE);
  RasterSetState(r, RS_ALPHABLENDENABLE, 1);
  RasterSetState(r, RS_SRCBLEND, RASTER_BLEND_SRCALPHA);
  RasterSetState(r, RS_DESTBLEND, RASTER_BLEND_INVSRCALPHA);
  RasterTexture t = MakeTex(16, 1, RASTER_TEX_565, [](int, int x, int y) { return (uint16_t)(x * 2111 + y * 977); });
  RasterSetTexture(r, &t);
  uint32_t seed = 7;
  auto rnd = [&](float span) {
    seed = seed * 1664525u + 1013904223u;
    return (float)(seed >> 8) / 16777216.0f * span;
  };
  auto tri = [&](std::vector<RasterTLVertex>& v) {
    const float x = rnd(W), y = rnd(H), s = 3 + rnd(30);
    const uint32_t c = 0x80000000u | (seed & 0xFFFFFF);
    v.push_back({x, y, rnd(1), 1, c, 0, 0, 0});
    v.push_back({x + s, y + rnd(s), rnd(1), 1, c ^ 0xFF00, 0, 1, 0});
    v.push_back({x + rnd(s), y + s, rnd(1), 1, c ^ 0xFF, 0, 0, 1});
  };
  for (int i = 0; i < 20000; ++i) {
    Picture* p = (i / 7) % 2 ? b : a;
    RasterSetFrame(r, p->pix.data(), W, W, H, p->z.data());
    if (i == 10000) {
      RasterTextureFree(&t);
      t = MakeTex(16, 1, RASTER_TEX_565, [](int, int x, int y) { return (uint16_t)(x * 77 + y * 4099); });
    }
    if (i == 15000) RasterClear(r, 20, 10, 130, 100, true, 0xFF336699u, true, 0.5f);
    std::vector<RasterTLVertex> v;
    tri(v);
    RasterDrawScreen(r, v.data(), 3, nullptr, 0);
  }
  std::vector<RasterTLVertex> big;
  for (int i = 0; i < 300000; ++i) tri(big);
  RasterSetFrame(r, a->pix.data(), W, W, H, a->z.data());
  RasterDrawScreen(r, big.data(), (int)big.size(), nullptr, 0);
  RasterFinish(r);
  RasterTextureFree(&t);
  RasterDestroy(r);
}

TEST(RasterThreads, LongQueuesRebuiltTexturesAndChangedTargetsKeepThePicture) {
  Picture a1, b1, a4, b4;
  ManyDraws(1, &a1, &b1);
  ManyDraws(4, &a4, &b4);
  EXPECT_TRUE(a1 == a4);
  EXPECT_TRUE(b1 == b4);
  EXPECT_FALSE(a1 == b1);
  // one worker: the caller draws much of it while it waits
  Picture a2, b2;
  ManyDraws(2, &a2, &b2);
  EXPECT_TRUE(a1 == a2);
  EXPECT_TRUE(b1 == b2);
}

// The caller draws queued work while it waits, with the floating-point
// control of the calls that queued it, and gets its own back.
TEST(RasterThreads, TheWaitingCallerDrawsWithTheQueuedControlAndKeepsItsOwn) {
  const Picture one = ReferenceLoad(640, 480, 1);
  for (int threads : {2, 4}) {
    raster_scene::Frame f(640, 480);
    raster_scene::SceneGeometry g;
    raster_scene::SceneStates(f.r);
    RasterSetThreads(f.r, threads);
    const uint32_t before = PlatFpuGetCsr();
    raster_scene::DrawScene(f, g, false);
    const uint32_t mine = (before & ~(uint32_t)FPU_FLAGS) ^ 0x6000u;  // another rounding
    PlatFpuSetCsr(mine);
    RasterFinish(f.r);
    const uint32_t after = PlatFpuGetCsr();
    PlatFpuSetCsr(before);
    EXPECT_EQ(after, mine) << threads;
    EXPECT_TRUE((Picture{f.pix, f.z} == one)) << threads;
  }
}

// A worker that stops while it holds a part (here in the hook, after it
// took the part and before it drew it) does not hold the picture up: the
// other threads take the part over, and the picture is the one thread's.
std::atomic<int> g_stopped{0};
std::atomic<bool> g_go_on{false};

void StopFirstClaim(int worker, int) {
  if (worker != 1 || g_stopped.exchange(1) != 0) return;
  while (!g_go_on.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(RasterThreads, AWorkerStoppedHoldingAPartIsTakenOverNotWaitedFor) {
  const Picture one = ReferenceLoad(640, 480, 1);
  for (int threads : {2, 4}) {
    g_stopped = 0;
    g_go_on = false;
    raster_scene::Frame f(640, 480);
    raster_scene::SceneGeometry g;
    raster_scene::SceneStates(f.r);
    RasterSetThreads(f.r, threads);
    rasterx::g_claim_hook = &StopFirstClaim;
    // two frames: the second is queued and finished while the worker still
    // holds its part of the first
    auto frames = std::async(std::launch::async, [&] {
      raster_scene::DrawScene(f, g);
      raster_scene::DrawScene(f, g);
    });
    const bool done = frames.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(done) << threads << " threads: the frames waited for the stopped worker";
    EXPECT_EQ(g_stopped.load(), 1) << threads;
    EXPECT_FALSE(g_go_on.load());
    EXPECT_TRUE((Picture{f.pix, f.z} == one)) << threads;
    g_go_on = true;
    frames.wait();
    rasterx::g_claim_hook = nullptr;
  }
}

struct CopyRows {
  const uint16_t* src;
  uint16_t* dst;
  int w;
  int* calls;  // per row
};

void Copy(const void* arg, int y0, int y1) {
  const CopyRows& c = *static_cast<const CopyRows*>(arg);
  for (int y = y0; y < y1; ++y) {
    memcpy(c.dst + (size_t)y * c.w, c.src + (size_t)y * c.w, (size_t)c.w * 2);
    ++c.calls[y];
  }
}

// A row job queued behind a frame's drawing sees every row drawn, and not
// the clear queued after it; it goes only where one context has workers.
TEST(RasterThreads, RowJobsSeeTheDrawingQueuedBeforeThem) {
  constexpr int W = 640, H = 470;  // the last band short
  const Picture one = ReferenceLoad(W, H, 1);
  CopyRows job{nullptr, nullptr, W, nullptr};
  RasterTicket t;
  EXPECT_FALSE(RasterQueueRowsAll(Copy, &job, sizeof job, H, &t)) << "no context has workers";
  for (int threads : {2, 3, 4}) {
    std::vector<uint16_t> copy((size_t)W * H, 0);
    std::vector<int> calls(H, 0);
    raster_scene::Frame f(W, H);
    raster_scene::SceneGeometry g;
    raster_scene::SceneStates(f.r);
    RasterSetThreads(f.r, threads);
    raster_scene::DrawScene(f, g, false);
    job = CopyRows{f.pix.data(), copy.data(), W, calls.data()};
    ASSERT_TRUE(RasterQueueRowsAll(Copy, &job, sizeof job, H, &t));
    RasterClear(f.r, 0, 0, W, H, true, 0xFF000000u, true, 1.0f);
    RasterWaitTicket(t);
    EXPECT_TRUE(copy == one.pix) << threads;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 1), H) << threads;
    RasterContext* other = RasterCreate();
    RasterSetThreads(other, 2);
    EXPECT_FALSE(RasterQueueRowsAll(Copy, &job, sizeof job, H, &t)) << "two contexts have workers";
    RasterDestroy(other);
    RasterFinish(f.r);
  }
}

TEST(RasterThreads, CountsOutsideTheRangeAreClampedAndOneDrawsAtOnce) {
  RasterContext* r = RasterCreate();
  EXPECT_EQ(RasterThreads(r), 1);
  RasterSetThreads(r, 0);
  EXPECT_EQ(RasterThreads(r), 1);
  RasterSetThreads(r, 99);
  EXPECT_EQ(RasterThreads(r), 16);
  RasterSetThreads(r, 1);
  EXPECT_EQ(RasterThreads(r), 1);
  // with one thread the clear is there when the call returns
  std::vector<uint16_t> pix(64 * 8, 0), z(64 * 8, 0);
  RasterSetFrame(r, pix.data(), 64, 64, 8, z.data());
  RasterClear(r, 0, 0, 64, 8, true, 0xFFFFFFFFu, true, 1.0f);
  EXPECT_EQ(pix[100], 0xFFFF);
  EXPECT_EQ(z[100], 0xFFFF);
  RasterDestroy(r);
  EXPECT_GE(RasterProcessors(), 1);
  EXPECT_GE(RasterAutoThreads(), 1);
  EXPECT_LE(RasterAutoThreads(), RasterProcessors() < 3 ? 1 : 4);
}

// A forked child (a death test's) has none of the workers: a context that
// had them draws the same picture on the one thread it has, and does not
// wait for threads that are not there.
TEST(RasterThreads, AForkedChildDrawsOnItsOneThread) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const Picture one = ReferenceLoad(320, 240, 1);
  raster_scene::Frame f(320, 240);
  raster_scene::SceneGeometry g;
  raster_scene::SceneStates(f.r);
  RasterSetThreads(f.r, 4);
  raster_scene::DrawScene(f, g, false);  // the workers busy up to the fork
  EXPECT_EXIT(
      {
        std::fill(f.pix.begin(), f.pix.end(), 0);
        std::fill(f.z.begin(), f.z.end(), 0xFFFF);
        raster_scene::DrawScene(f, g);
        std::exit(RasterThreads(f.r) == 1 && Picture{f.pix, f.z} == one ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // the parent's workers go on
  EXPECT_EQ(RasterThreads(f.r), 4);
  RasterFinish(f.r);
  EXPECT_TRUE((Picture{f.pix, f.z} == one));
  raster_scene::DrawScene(f, g);
  EXPECT_TRUE((Picture{f.pix, f.z} == one));
}

}  // namespace
