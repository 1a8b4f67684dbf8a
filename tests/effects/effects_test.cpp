// Smoke puffs, skid marks, sparks, scrape smoke and splashes: their lives,
// their rings and the payloads their handlers take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fx_fixture.h"
#include "physics/collide.h"
#include "physics/physics.h"
#include "race/particles.h"
#include "race/skid.h"
#include "race/smoke.h"

using fxtest::FxFixture;

namespace {

// The clock is world.time, set by hand: a puff ages only when a test moves it and calls Update.
class Smoke : public FxFixture {};

TEST_F(Smoke, AlphaRisesThenFallsOverTheLastSecond) {
  // With 1 s or more left, alpha is 1.75 minus the time left; below that it is the time left
  // itself. So 1.5 gives 0.25 and 0.5 gives 0.5, with a step from 0.75 to 0.99 as the last second
  // begins.
  struct {
    float remaining, alpha;
  } cases[] = {{1.75f, 0.0f}, {1.5f, 0.25f}, {1.0f, 0.75f}, {0.99f, 0.99f}, {0.5f, 0.5f}, {0.01f, 0.01f}};
  for (auto c : cases) EXPECT_NEAR(SmokeAlpha(c.remaining), c.alpha, 1e-5f) << c.remaining;
}

TEST_F(Smoke, LivesBetweenThreeQuartersAndOneAndThreeQuarterSeconds) {
  // Each puff draws its lifetime at random, so the range is checked over many of them.
  for (int k = 0; k < 200; ++k) {
    SmokeObject s;
    world.time = 10.0f;
    s.Start(Point3D{0, 0, 0}, Point3D{0, 0, 0}, false);
    EXPECT_GE(s.lifetime, 0.75f);
    EXPECT_LE(s.lifetime, 1.75f);
    EXPECT_EQ(s.frame, 0);  // the look of the end until the first update
    // 0.7 s is under the shortest life and 1.76 s over the longest, so both visibility checks hold
    // whatever lifetime was drawn.
    world.time = 10.0f + 0.7f;
    s.Update();
    EXPECT_TRUE(s.IsVisible());
    world.time = 10.0f + 1.76f;
    s.Update();
    EXPECT_FALSE(s.IsVisible());
  }
}

TEST_F(Smoke, PlaysItsFramesFromSevenDownWhileItGrows) {
  SmokeObject s;
  s.SetFraction(0.0f);
  EXPECT_EQ(s.frame, 7);
  EXPECT_NEAR(s.half_size, 0.2f, 1e-6f);
  // Each of the eight frames is 1/8 of the texture wide, so frame 7 begins at 7/8; u0 lies a
  // further 1/128 inside that edge.
  EXPECT_NEAR(s.u0, 7.0f / 8 + 1.0f / 128, 1e-6f);
  s.SetFraction(1.0f);
  EXPECT_EQ(s.frame, 0);
  EXPECT_NEAR(s.half_size, 0.85f, 1e-6f);
  s.SetFraction(1.2f);  // outside the frames: unchanged
  EXPECT_EQ(s.frame, 0);
  EXPECT_NEAR(s.half_size, 0.85f, 1e-6f);
}

TEST_F(Smoke, DriftDoesNotDependOnTheFrameRate) {
  // Half a second of drift drawn at 30 and at 120 frames a second.
  float y_at[2], x_at[2];
  const int fps[2] = {30, 120};
  for (int k = 0; k < 2; ++k) {
    // The same seed before both runs gives both puffs the same random numbers, leaving the step
    // size as the only difference.
    RandomSeed(11, 12);
    SmokeObject s;
    world.time = 0;
    s.Start(Point3D{0, 0, 0}, Point3D{1, 0, 0}, true);
    s.velocity.y = 0.02f;
    // 15 steps at 30 frames a second or 60 steps at 120; both end at 0.5 s.
    for (int f = 1; f <= fps[k] / 2; ++f) {
      world.time = (float)f / (float)fps[k];
      s.Update();
    }
    x_at[k] = s.place.origin.x;
    y_at[k] = s.place.origin.y;
  }
  EXPECT_NEAR(x_at[0], x_at[1], 0.02f);
  EXPECT_NEAR(x_at[0], 0.3f * 30.0f, 0.5f);  // 0.3 m a frame for 30 reference frames
  EXPECT_NEAR(y_at[0], y_at[1], 0.1f);
}

TEST_F(Smoke, FrozenEffectsEndThePuffAndPauseHoldsIt) {
  SmokeObject s;
  s.Start(Point3D{0, 0, 0}, Point3D{1, 0, 0}, false);
  world.paused = true;
  world.time = 0.2f;
  Point3D before = s.place.origin;
  s.Update();
  EXPECT_EQ(s.place.origin.x, before.x);
  EXPECT_TRUE(s.IsVisible());
  // The pause is still on here, so this also checks that frozen effects end a puff even while
  // paused.
  world.live = false;
  s.Update();
  EXPECT_FALSE(s.IsVisible());
}

// ---------------------------------------------------------------- skids

class Skids : public FxFixture {};

const Point3D kUp{0, 1, 0};

TEST_F(Skids, AQuadClosesAfterFivePointsAndSevenTenthsOfAMetre) {
  SkidMarks marks(8);
  SkidTrail t;
  t.Attach(&marks);
  // Points 0.5 m apart: four points age the quad 4/30 < 1/7, still open.
  for (int i = 0; i < 5; ++i) t.Add(Point3D{0, 0, 0.5f * (float)i}, kUp);
  EXPECT_EQ(marks.CountInState(SKID_DONE), 0);
  // The sixth point brings the age to 5/30, past 1/7, and the length to 2.5 m, past 0.7 m. Both
  // conditions hold, so this quad closes and the trail goes on in a new one.
  t.Add(Point3D{0, 0, 2.5f}, kUp);
  EXPECT_EQ(marks.CountInState(SKID_DONE), 1);
  EXPECT_EQ(marks.CountInState(SKID_LAYING), 1);
  // Slow points never close a quad shorter than 0.7 m.
  SkidMarks slow(8);
  SkidTrail u;
  u.Attach(&slow);
  // Forty points are far more than the age limit needs, but they cover only 0.39 m, so the length
  // alone keeps the quad open.
  for (int i = 0; i < 40; ++i) u.Add(Point3D{0, 0, 0.01f * (float)i}, kUp);
  EXPECT_EQ(slow.CountInState(SKID_DONE), 0);
  // The mark is 0.2 m wide across the direction of travel.
  const SkidQuad& q = marks.quads[0];
  EXPECT_NEAR(std::fabs(q.p[0].x - q.p[1].x), 0.2f, 1e-3f);
  EXPECT_NEAR(q.p[0].z, q.p[1].z, 0.02f);
  // End closes the open quad whatever its length, so a short skid still leaves a mark.
  u.End();
  EXPECT_EQ(slow.CountInState(SKID_DONE), 1);
  EXPECT_EQ(slow.CountInState(SKID_LAYING), 0);
}

TEST_F(Skids, FourSlidingWheelsReuseTheOldestMarksFirst) {
  SkidMarks marks(16);
  SkidTrail t[4];
  for (SkidTrail& w : t) w.Attach(&marks);
  for (int step = 0; step < 200; ++step)
    for (int w = 0; w < 4; ++w) t[w].Add(Point3D{(float)w * 2, 0, 0.5f * (float)step}, kUp);
  // Never more than the ring; every wheel keeps laying; the marks left are
  // the latest: none of them from the first half of the run.
  EXPECT_EQ(marks.CountInState(SKID_LAYING), 4);
  // The ring of 16 is full: four quads are open, one for each wheel, and the other 12 are
  // finished.
  EXPECT_EQ(marks.CountInState(SKID_DONE), 12);
  // The run ends at 99.5 m. Each wheel keeps about three finished quads of 2.5 m behind its open
  // one, so the oldest mark left ends near 90 m.
  for (int i = 0; i < 16; ++i) EXPECT_GT(marks.quads[i].p[2].z, 80.0f) << i;
}

TEST_F(Skids, AFullRingLaysNothingMore) {
  SkidMarks marks(2);
  SkidTrail t[3];
  for (SkidTrail& w : t) w.Attach(&marks);
  // The first two trails hold both quads open. An open quad is not taken from its trail, so the
  // third trail gets none and its quad stays null.
  for (int w = 0; w < 3; ++w) t[w].Add(Point3D{(float)w, 0, 0}, kUp);
  EXPECT_EQ(marks.CountInState(SKID_LAYING), 2);
  EXPECT_EQ(t[2].quad, nullptr);
}

TEST_F(Skids, FreezingClearsFinishedMarksAndKeepsTheOnesBeingLaid) {
  SkidMarks marks(8);
  SkidTrail a, b;
  a.Attach(&marks);
  b.Attach(&marks);
  for (int i = 0; i < 12; ++i) a.Add(Point3D{0, 0, 0.5f * (float)i}, kUp);
  // Ending this trail turns its last open quad into a finished one, so the only open quad at the
  // freeze is the one b lays next.
  a.End();
  b.Add(Point3D{5, 0, 0}, kUp);
  ASSERT_GT(marks.CountInState(SKID_DONE), 0);
  world.live = false;
  marks.Draw();  // frozen: resets instead of drawing
  EXPECT_EQ(marks.CountInState(SKID_DONE), 0);
  EXPECT_EQ(marks.CountInState(SKID_LAYING), 1);
  EXPECT_EQ(marks.ring, 0);
}

// ---------------------------------------------------------------- events

class Particles : public FxFixture {
 protected:
  void SetUp() override {
    FxFixture::SetUp();
    // This comes after the base SetUp, which provides the add_object hook that collects the new
    // objects and the empty handler table that the effects install into.
    EffectsBegin();
  }
  void TearDown() override {
    // The effects must remove their handlers first, because EventEnd stops the program if one is
    // still installed. The objects themselves are freed later, by the base TearDown.
    EffectsEnd();
    EventEnd();
    FxFixture::TearDown();
  }
  static std::vector<unsigned char> Event(int type, Point3D v, Point3D p, uint32_t id = 0) {
    // One type byte, then the longest payload, 36 bytes. The vectors and the id are copied in
    // bytewise because the type byte leaves them unaligned.
    std::vector<unsigned char> e(1 + 36, 0);
    e[0] = (unsigned char)type;
    memcpy(&e[1], &v, 12);
    memcpy(&e[13], &p, 12);
    memcpy(&e[25], &id, 4);
    // Cut to the payload length of the type: a splash keeps both vectors and the id (28), sparks
    // only the vectors (24), and puffs all 36 bytes.
    e.resize(1 + (type == EFFECT_SPLASH ? 28 : type == EFFECT_SPARKS ? 24 : 36));
    return e;
  }
  void Send(const std::vector<unsigned char>& e) { EventDispatchBytes(e.data(), (int)e.size()); }
  int ActiveSplashes() {
    int n = 0;
    for (int i = 0; i < SPLASH_COUNT; ++i) n += SplashGet(i)->IsVisible();
    return n;
  }
};

TEST_F(Particles, BeginMakesEveryObjectOnceAndInstallsThreeHandlers) {
  EXPECT_EQ(objects.size(), (size_t)(SPLASH_COUNT + DEBRIS_PUFFS + 2));
  EXPECT_EQ(EventHandlerCount(), 3);
}

TEST_F(Particles, ASparkSlotYoungerThanHalfASecondDropsTheEvent) {
  SparksObject* sp = ParticlesSparks();
  world.time = 3.0f;
  for (int i = 0; i < SPARK_COUNT + 1; ++i) Send(Event(EFFECT_SPARKS, {10, 0, 0}, {0, 0, 0}));
  EXPECT_EQ(sp->LiveCount(3.0f), SPARK_COUNT);
  EXPECT_EQ(sp->next, 0);  // the 33rd did not advance the ring
  // The first slot is now exactly half a second old, which is enough for it to be reused.
  world.time = 3.5f;
  Send(Event(EFFECT_SPARKS, {10, 0, 0}, {0, 0, 0}));
  EXPECT_EQ(sp->next, 1);
}

TEST_F(Particles, SmokeOffConsumesPayloadsAndStartsNothing) {
  world.smoke = 0;
  std::vector<unsigned char> block;
  for (auto e : {Event(EFFECT_PUFFS, {0, 0, 0}, {1, 2, 3}), Event(EFFECT_SPARKS, {9, 0, 0}, {1, 2, 3}),
                 Event(EFFECT_SPLASH, {3, -3, 0}, {0, 0, 0}, 7)})
    block.insert(block.end(), e.begin(), e.end());
  // The block is 37 + 25 + 29 = 91 bytes. A handler that starts nothing must still return its
  // payload length, or dispatch could not find the next event.
  EXPECT_EQ(EventDispatchBytes(block.data(), (int)block.size()), (int)block.size());
  EXPECT_EQ(ParticlesSparks()->LiveCount(0.0f), 0);
  EXPECT_FALSE(ParticlesDebris()->IsVisible());
  EXPECT_EQ(ActiveSplashes(), 1);  // water still splashes
}

TEST_F(Particles, ScrapeSmokeUsesTheRingOfSixteen) {
  world.time = 1.0f;
  for (int i = 0; i < 20; ++i) Send(Event(EFFECT_PUFFS, {0, 0, 0}, {(float)i, 0, 0}));
  DebrisObject* d = ParticlesDebris();
  EXPECT_TRUE(d->IsVisible());
  // Twenty events in a ring of 16 leave next at 4, and slot 0 holds the event with x = 16.
  EXPECT_EQ(d->next, 20 % DEBRIS_PUFFS);
  EXPECT_NEAR(d->puffs[0]->place.origin.x, 16.0f, 1e-5f);  // reused by the 17th
  // No Update runs between the two checks, so IsVisible itself has to compare the clock with the
  // last puff.
  world.time = 6.1f;
  EXPECT_FALSE(d->IsVisible());
}

TEST_F(Particles, SplashesStartOnlyForAFastEnoughSidewaysEvent) {
  world.time = 2.0f;
  struct {
    Point3D v;
    bool shows;
  } cases[] = {
      {{3, -3, 0}, true},          {{0.2f, -4, 0.1f}, false},  // too little sideways speed after scaling
      {{0.5f, 0.5f, 0}, false},                                // |v|^2 <= 1 (a replayed event): refused, not fatal
      {{NAN, -3, 0}, false},                                   // broken numbers
      {{1e30f, -1e30f, 0}, false},                             // scaled down, but not finite squared
  };
  // Each case gets a new id, since a splash still running for the same id would block the next
  // one.
  uint32_t id = 100;
  for (auto c : cases) {
    // Splashes from earlier cases are still running at this fixed time, so only the change in the
    // count is compared.
    int before = ActiveSplashes();
    Send(Event(EFFECT_SPLASH, c.v, {0, 0, 0}, id++));
    EXPECT_EQ(ActiveSplashes() - before, c.shows ? 1 : 0) << c.v.x << " " << c.v.y;
  }
}

TEST_F(Particles, TheSameVolumeDoesNotRestartItsRunningSplash) {
  world.time = 2.0f;
  Send(Event(EFFECT_SPLASH, {3, -3, 0}, {0, 0, 0}, 42));
  // The id alone marks the volume: a different position does not make this a second splash.
  Send(Event(EFFECT_SPLASH, {3, -3, 0}, {5, 0, 0}, 42));
  EXPECT_EQ(ActiveSplashes(), 1);
  // Once it is over the volume may splash again.
  world.time = 5.0f;
  for (int i = 0; i < SPLASH_COUNT; ++i) SplashGet(i)->Update();
  EXPECT_EQ(ActiveSplashes(), 0);
  Send(Event(EFFECT_SPLASH, {3, -3, 0}, {0, 0, 0}, 42));
  EXPECT_EQ(ActiveSplashes(), 1);
}

TEST_F(Particles, APileUpOfSixteenCarsRecyclesTheFixedPools) {
  size_t made = objects.size();
  for (int frame = 0; frame < 600; ++frame) {
    world.time = (float)frame / 60.0f;
    // Two packets a frame, eight cars each (a block holds 1024 bytes).
    for (int half = 0; half < 2; ++half) {
      std::vector<unsigned char> block;
      // A car keeps the same splash id in every frame, so its events meet its own running splash
      // as well as the shared pool.
      for (int car = 8 * half; car < 8 * half + 8; ++car) {
        Point3D p{(float)car, 0, (float)frame * 0.1f};
        for (auto e : {Event(EFFECT_PUFFS, {1, 0, 0}, p), Event(EFFECT_SPARKS, {20, 0, 5}, p),
                       Event(EFFECT_SPLASH, {4, -4, 1}, p, (uint32_t)(car + 1))})
          block.insert(block.end(), e.begin(), e.end());
      }
      // Eight cars take 8 * 91 = 728 bytes; all sixteen would need 1456 and not fit in one block.
      ASSERT_LE(block.size(), sizeof(PhysicsEvents::data));
      EXPECT_EQ(EventDispatchBytes(block.data(), (int)block.size()), (int)block.size());
    }
    for (auto& o : objects) o->Update();
    EXPECT_LE(ActiveSplashes(), SPLASH_COUNT);
    EXPECT_LE(ParticlesSparks()->LiveCount(world.time), SPARK_COUNT);
  }
  // Ten seconds of events added no object: the effects reuse those made by EffectsBegin.
  EXPECT_EQ(objects.size(), made);
  EXPECT_GT(ActiveSplashes(), 0);
}

TEST_F(Particles, ShortPayloadsAreTakenWhole) {
  unsigned char payload[40] = {};
  // The handlers are called directly with too few bytes: 3, none, and 35, one short of a puff
  // payload. Each returns its full length, which is more than is left, and that is how dispatch
  // knows to end the block.
  EXPECT_EQ(SplashHandler(payload, 3), FX_SPLASH_LEN);
  EXPECT_EQ(SparksHandler(payload, 0), FX_SPARKS_LEN);
  EXPECT_EQ(DebrisHandler(payload, 35), FX_PUFFS_LEN);
  EXPECT_EQ(ActiveSplashes(), 0);
}

}  // namespace
