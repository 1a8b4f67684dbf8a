// Tyre squeals: which wheels get a real squeal by quality and car, the
// squeal's pitch and volume from slip, and the proxies it averages.
#include <gtest/gtest.h>

#include "fakecar.h"
#include "sound/mixer_local.h"
#include "sound/sound_local.h"
#include "sound/tire.h"
#include "sound/tire_local.h"
#include "sound_stack.h"

using snd::FakeCar;
using snd::FakeMixer;
using snd::FakeWheel;
using snd::Stack;

TEST(TireSquealOf, PitchAndVolumeFromSlide) {
  struct Case {
    float slide;
    uint8_t surface;
    bool squeals;
    float pitch, volume;
  } cases[] = {
      {1.0f, 0, true, 1.0f, 0.8f},          // s = 2: 1.4 / 1.4, min(1.2, 0.8)
      {0.5f, 0, true, 1.4f / 1.25f, 0.6f},  // s = 1
      {0.25f, 0, true, 1.4f / 1.175f, 0.3f},
      {10.0f, 0, true, 1.4f / 2.1f, 0.8f},  // both limits reached
      {1.0f, 5, false, 0, 0},               // loose ground
      {0.0f, 0, false, 0, 0},               // off the ground or gripping
      {-0.3f, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    float pitch = -1, vol = -1;
    EXPECT_EQ(TireSquealOf(c.slide, c.surface, &pitch, &vol), c.squeals) << c.slide;
    if (c.squeals) {
      EXPECT_FLOAT_EQ(pitch, c.pitch) << c.slide;
      EXPECT_FLOAT_EQ(vol, c.volume) << c.slide;
    }
  }
}

namespace {

struct TireRun {
  Stack stack;
  explicit TireRun(int quality) : stack("mixer 1\r\nquality " + std::to_string(quality) + "\r\n") {
    snd::g_next_mixers = {new FakeMixer("Test")};
    MixerSetFactory(snd::NextMixersFactory);
    EXPECT_TRUE(SoundBegin());
  }
  ~TireRun() {
    if (sound_has_begun()) SoundEnd();
  }
};

// A car's four tyre sounds, made in wheel order and destroyed in reverse.
struct CarTires {
  FakeCar car;
  FakeWheel wheel[4];
  TireSound* tire[4];
  explicit CarTires(int number) : car("zed", number) {
    for (int w = 0; w < 4; w++) {
      wheel[w].mount = {float(w & 1) * 2.0f, 0.0f, float(w >> 1) * -3.0f};
      tire[w] = TireSoundCreate(number, w, &wheel[w], &car);
    }
  }
  ~CarTires() {
    for (int w = 3; w >= 0; w--) delete tire[w];
  }
  RealTireSound* Real(int w) { return dynamic_cast<RealTireSound*>(tire[w]); }
  std::string Layout() {
    std::string s;
    for (int w = 0; w < 4; w++) s += Real(w) ? 'R' : '-';
    return s;
  }
  void Update() {
    for (TireSound* t : tire) t->Update();
  }
};

}  // namespace

TEST(TireSound, SquealsPerQualityAndCar) {
  struct Case {
    int quality;
    bool player;
    const char* layout;
  } cases[] = {
      {0, false, "---R"}, {0, true, "---R"},  {1, false, "-R-R"},
      {1, true, "-R-R"},  {2, false, "-R-R"}, {2, true, "RRRR"},
  };
  for (const Case& c : cases) {
    TireRun run(c.quality);
    snd::g_player_car = c.player ? 2 : 7;
    CarTires t(2);
    EXPECT_EQ(t.Layout(), c.layout) << "quality " << c.quality << " player " << c.player;
    // The proxies: every wheel is stood for by exactly one real squeal.
    int covered[4] = {};
    for (int w = 0; w < 4; w++)
      if (RealTireSound* r = t.Real(w))
        for (int p = 0; p < 4; p++)
          if (r->proxy[p]) {
            EXPECT_EQ(r->proxy[p], t.tire[p]);
            covered[p]++;
          }
    for (int p = 0; p < 4; p++) EXPECT_EQ(covered[p], 1) << "wheel " << p << " quality " << c.quality;
    EXPECT_EQ(TireSoundGet(2, 0), t.tire[0]);
  }
}

TEST(TireSound, OneSquealAveragesTheWheelsItStandsFor) {
  TireRun run(0);
  CarTires t(1);
  RealTireSound* r = t.Real(3);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->squeal, nullptr);
  EXPECT_EQ(int(r->squeal->owner_car), 1);
  EXPECT_EQ(r->squeal->velocity, t.car.GetVelocity());
  EXPECT_EQ(r->squeal->position, &r->position);
  // One wheel sliding at 1.0: pitch 1.0, volume 0.4.
  t.wheel[0].slide = 1.0f;
  t.Update();
  EXPECT_FLOAT_EQ(float(GameSoundAccess::Frequency(r->squeal)), 1.0f);
  EXPECT_FLOAT_EQ(float(r->squeal->volume), 0.4f);
  EXPECT_TRUE(bool(GameSoundAccess::Play(r->squeal)));
  EXPECT_TRUE(bool(GameSoundAccess::Looped(r->squeal)));
  EXPECT_FLOAT_EQ(r->position.x, t.wheel[0].mount.x);
  EXPECT_FLOAT_EQ(r->position.z, t.wheel[0].mount.z);
  // Two: the means; a third on loose ground takes no part.
  t.wheel[3].slide = 0.5f;
  t.wheel[2].slide = 2.0f;
  t.wheel[2].surface = 5;
  t.Update();
  EXPECT_FLOAT_EQ(float(GameSoundAccess::Frequency(r->squeal)), (1.0f + 1.4f / 1.25f) / 2);
  EXPECT_FLOAT_EQ(float(r->squeal->volume), 0.5f * (0.8f + 0.6f) / 2);
  EXPECT_FLOAT_EQ(r->position.x, (t.wheel[0].mount.x + t.wheel[3].mount.x) / 2);
  EXPECT_FLOAT_EQ(r->position.z, (t.wheel[0].mount.z + t.wheel[3].mount.z) / 2);
  // Nothing sliding: volume 0, still asked to play, so no voice is given.
  for (FakeWheel& w : t.wheel) w.slide = 0;
  GameSoundAccess::Play(r->squeal) = false;
  t.Update();
  EXPECT_FLOAT_EQ(float(r->squeal->volume), 0.0f);
  EXPECT_TRUE(bool(GameSoundAccess::Play(r->squeal)));
  EXPECT_FALSE(GameSoundAccess::IsAudible(r->squeal));
}

TEST(TireSound, TableIsClearedAsTheTyresGo) {
  TireRun run(2);
  snd::g_player_car = 3;
  {
    CarTires t(3);
    EXPECT_EQ(TireSoundGet(3, 2), t.tire[2]);
  }
  for (int w = 0; w < 4; w++) EXPECT_EQ(TireSoundGet(3, w), nullptr);
  EXPECT_EQ(TireSoundGet(16, 0), nullptr);
}

TEST(TireSound, FocusCarsSquealsKeepTheirVoices) {
  // Quality 0 gives two squeal voices; of three equally loud cars, the
  // focus car's keeps one every tick and the voices do not swap about.
  TireRun run(0);
  snd::g_focus_car = 1;
  CarTires a(0), b(1), c(2);
  for (CarTires* t : {&a, &b, &c}) {
    t->wheel[3].slide = 0.5f;
    t->Update();
  }
  Stack::WaitTicks(2);
  GameSound3D* focus = b.Real(3)->squeal;
  int first_other = GameSoundAccess::Voice(a.Real(3)->squeal)->GetStatus() == SS_PLAYING ? 0 : 2;
  for (int k = 0; k < 5; k++) {
    for (CarTires* t : {&a, &b, &c}) t->Update();
    Stack::WaitTicks(1);
    EXPECT_EQ(GameSoundAccess::Voice(focus)->GetStatus(), SS_PLAYING);
    EXPECT_EQ(GameSoundAccess::Voice(a.Real(3)->squeal)->GetStatus() == SS_PLAYING ? 0 : 2, first_other);
  }
}
