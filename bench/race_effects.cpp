// Per-frame cost of the race effects with 16 cars: each car with 32 smoke
// puffs in the air and a full ring of 64 skid quads, 32 sparks and 32
// splashes in flight. "Step" is the effects' own work (updates, the skid and
// splash geometry) with drawing switched off; "Frame" also draws them at
// 640x480 and 1024x768 on the software rasterizer, so the difference is the
// rasterizer's share; "EmptyFrame" is the frame's clear alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_kernel.h"
#include "graphics/gx.h"
#include "graphics/mr.h"
#include "physics/collide.h"
#include "platform/video.h"
#include "race/fxdraw.h"
#include "race/fxevents.h"
#include "race/particles.h"
#include "race/skid.h"
#include "race/smoke.h"
#include "race/world_parts_local.h"
#include "useful/random.h"
#include "useful/resource.h"

namespace {

std::vector<std::unique_ptr<WorldObject>>* g_owned;

struct Scene {
  FxWorld world;
  std::vector<std::unique_ptr<WorldObject>> objects;
  std::vector<SmokeObject*> smoke;
  std::vector<SkidMarks*> skids;

  Scene() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    BenchKernelUp(64u << 20, true);
    std::string data = BenchDataDir();
    for (const char* f : {"common.res", "race.res"})
      if (symlink((data + "/" + f).c_str(), f) != 0) fprintf(stderr, "bench: no %s in %s\n", f, data.c_str());
    ResourceBegin(".", ".");
    ResourceSetLoad("common.res");
    ResourceSetLoad("race.res");
    RandomBegin();
    VideoSettings s;
    s.headless = true;
    VideoSetSettings(s);
    gxBegin();
    mrBegin();
    gxSetMode(VIDEO_640x480x16);
    g_owned = &objects;
    world.add_object = [](WorldObject* o) { g_owned->emplace_back(o); };
    MatrixIdentity(&world.camera);
    world.camera.origin = Point3D{0, 2.0f, -12.0f};
    FxSetWorld(&world);
    EventBegin();
    EffectsBegin();
    for (int car = 0; car < 16; ++car) {
      SkidMarks* m = new SkidMarks(64);
      objects.emplace_back(m);
      skids.push_back(m);
      SkidTrail t[4];
      for (int w = 0; w < 4; ++w) t[w].Attach(m);
      for (int step = 0; step < 80; ++step)
        for (int w = 0; w < 4; ++w)
          t[w].Add(
              Point3D{(float)(car % 4) * 3.0f + (float)w * 0.5f - 5.0f, 0.02f, (float)(car / 4) * 10.0f + 0.3f * step},
              Point3D{0, 1, 0});
      for (int k = 0; k < 32; ++k) {
        SmokeObject* p = new SmokeObject;
        objects.emplace_back(p);
        smoke.push_back(p);
      }
    }
  }

  // Keeps every pool full: puffs restarted when they end, sparks and
  // splashes started every frame.
  void Refill() {
    for (size_t i = 0; i < smoke.size(); ++i)
      if (!smoke[i]->IsVisible())
        smoke[i]->Start(Point3D{(float)(i % 16) - 8.0f, 0.2f, 5.0f + (float)(i / 16) * 0.5f}, Point3D{0.01f, 0, 0.02f},
                        i & 1);
    unsigned char ev[1 + 28 + 1 + 24];
    Point3D v{4, -4, 1}, p{(float)(RandomInt(16) - 8), 0, 20};
    ev[0] = EFFECT_SPLASH;
    memcpy(ev + 1, &v, 12);
    memcpy(ev + 13, &p, 12);
    uint32_t id = (uint32_t)RandomInt(1000) + 1;
    memcpy(ev + 25, &id, 4);
    ev[29] = EFFECT_SPARKS;
    Point3D sv{20, 2, 5};
    memcpy(ev + 30, &sv, 12);
    memcpy(ev + 42, &p, 12);
    EventDispatchBytes(ev, (int)sizeof ev);
  }

  void Step() {
    world.time += 1.0f / 60.0f;
    Refill();
    for (auto& o : objects) o->Update();
  }

  void Draw(int width, int height) {
    mrBeginFrame();
    mrSetViewport(0, 0, width, height, true);
    mrSetClip(0.35f, 1000.0f, 1.2217305f);
    mrSetCamera(&world.camera);
    for (auto& o : objects)
      if (o->IsVisible()) o->Draw();
    mrEndFrame();
  }
};

Scene& Up() {
  static Scene s;
  return s;
}

void BM_EffectsStep(benchmark::State& state) {
  Scene& s = Up();
  for (auto _ : state) s.Step();
}
BENCHMARK(BM_EffectsStep)->Unit(benchmark::kMicrosecond);

void BM_EffectsFrame(benchmark::State& state) {
  Scene& s = Up();
  int w = (int)state.range(0), h = (int)state.range(1);
  VIDEO_MODE mode = w == 1024 ? VIDEO_1024x768x16 : VIDEO_640x480x16;
  if (gx_mode != mode) {
    gxUnsetMode();
    gxSetMode(mode);
  }
  for (auto _ : state) {
    s.Step();
    s.Draw(w, h);
  }
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EffectsFrame)->Args({640, 480})->Args({1024, 768})->Unit(benchmark::kMillisecond);

// The same frame with nothing drawn: clearing and presenting alone.
void BM_EmptyFrame(benchmark::State& state) {
  Scene& s = Up();
  int w = (int)state.range(0), h = (int)state.range(1);
  VIDEO_MODE mode = w == 1024 ? VIDEO_1024x768x16 : VIDEO_640x480x16;
  if (gx_mode != mode) {
    gxUnsetMode();
    gxSetMode(mode);
  }
  for (auto _ : state) {
    mrBeginFrame();
    mrSetViewport(0, 0, w, h, true);
    mrSetCamera(&s.world.camera);
    mrEndFrame();
  }
}
BENCHMARK(BM_EmptyFrame)->Args({640, 480})->Args({1024, 768})->Unit(benchmark::kMillisecond);

}  // namespace
