// Engine sounds: layer gains, loudness levels, which layers play for the
// viewed car and the others, the idle sample, the description sources, and
// cross-fades over the whole rpm range of the generated engine.
#include <gtest/gtest.h>

#include <cmath>

#include "fakecar.h"
#include "sound/engine.h"
#include "sound/engine_local.h"
#include "sound/ensfile.h"
#include "sound/mixer_local.h"
#include "sound/sound_local.h"
#include "sound_stack.h"
#include "testutil.h"
#include "useful/resource.h"

using snd::FakeCar;
using snd::FakeMixer;
using snd::FakeSound;
using snd::Stack;

// The gain is piecewise linear. It climbs from 0 at 0 rpm to 0.4 at 1000, so 500 gives 0.2; it
// goes from 0.4 to 0.5 between 1000 and 6000, so 3500 gives 0.45; and it falls to 0 at 7000, so
// 6500 gives 0.25. Both outer ends, and whatever lies beyond them, are silent.
TEST(EngineGain, DefaultLayerEnvelope) {
  EngineLayer l;  // 0, 1000, 6000, 7000; 0.4 .. 0.5
  struct Case {
    float rpm, gain;
  } cases[] = {{500, 0.2f},  {1000, 0.4f}, {3500, 0.45f}, {6000, 0.5f}, {6500, 0.25f},
               {7000, 0.0f}, {9000, 0.0f}, {-1, 0.0f},    {0, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(EngineLayerGain(l, c.rpm), c.gain, 1e-6f) << c.rpm;
}

// Worked by hand: full throttle 0.25 x 2.2; closed 0.09375 x 2.2; the viewed
// car 8/3 times as loud.
TEST(EngineGain, ThrottleLevel) {
  // Half throttle lies midway between the closed and full levels: (0.09375 + 0.25) / 2 = 0.171875,
  // times 2.2 is 0.378125, and the viewed car gets 8/3 of that, 1.0083333.
  struct Case {
    float throttle;
    bool viewed;
    float level;
  } cases[] = {{1.0f, false, 0.55f}, {1.0f, true, 1.4666667f}, {0.0f, false, 0.20625f},
               {0.0f, true, 0.55f},  {0.5f, true, 1.0083333f}, {0.5f, false, 0.378125f}};
  for (const Case& c : cases)
    EXPECT_NEAR(EngineLevel(c.throttle, c.viewed), c.level, 1e-6f) << c.throttle << " " << c.viewed;
}

// The generated description: every rpm from idle to past the red line is
// covered by the viewed car's layers, and loudness changes smoothly.
TEST(EngineGain, GeneratedLayersCrossFadeOverTheRange) {
  std::string file = ztest::ReadFile(ZORVO_BUILD_DIR "/gen/sounds/engine.ens");
  // The file is a single resource with its header in front, so the description starts after the
  // header and the parser is given only the 228 bytes behind it.
  ASSERT_EQ(file.size(), RES_SINGLE_HEADER_SIZE + 228);
  EngineSFX e;
  bool clamped;
  std::string err;
  ASSERT_TRUE(EnsParse(file.data() + RES_SINGLE_HEADER_SIZE, 228, &e, &clamped, &err)) << err;
  ASSERT_EQ(e.count, 7);
  // -1 means no earlier value yet. Zero would not do, as it is a real gain for a layer out of its
  // band.
  float last_total = -1, last_other = -1;
  std::vector<float> last(7, -1);
  for (float r = 600; r <= 7800; r += 10) {
    float total = 0;
    // Starts at 1 because layer 0 is not among the viewed car's layers; it is checked on its own
    // below.
    for (int i = 1; i < 7; i++) {
      float g = EngineLayerGain(e.layer[i], r);
      if (last[size_t(i)] >= 0) {
        // A limit of 0.03 for each 10 rpm means that a fade from 0 to 0.5 has to spread over more
        // than 160 rpm.
        EXPECT_LT(std::fabs(g - last[size_t(i)]), 0.03f) << "layer " << i << " at " << r;
      }
      last[size_t(i)] = g;
      total += g;
      if (g > 0) {  // a layer plays within an octave of its own pitch
        EXPECT_GT(r / e.layer[i].base_rpm, 0.4f) << "layer " << i << " at " << r;
        EXPECT_LT(r / e.layer[i].base_rpm, 1.6f) << "layer " << i << " at " << r;
      }
    }
    // The sum matters as well as the single gains: where one layer fades out before the next has
    // come in, each may be smooth and the total still dips.
    EXPECT_GT(total, 0.4f) << "a hole at " << r;
    EXPECT_LT(total, 1.3f) << "too loud at " << r;
    if (last_total >= 0) {
      EXPECT_LT(std::fabs(total - last_total), 0.03f) << r;
    }
    last_total = total;
    // Other cars have this one layer only, so it must stay audible over the whole range with no
    // neighbour to fill in.
    float other = EngineLayerGain(e.layer[0], r);  // what other cars play
    EXPECT_GT(other, 0.2f) << r;
    if (last_other >= 0) {
      EXPECT_LT(std::fabs(other - last_other), 0.03f) << r;
    }
    last_other = other;
  }
}

namespace {

// Starts the sound system on a fake mixer whose list of made sounds the tests read. The factory is
// set before SoundBegin so that the fake is there to be picked up.
struct EngineRun {
  Stack stack;
  FakeMixer* mixer;
  explicit EngineRun(bool with_common = true, const char* files = nullptr)
      : stack("mixer 1\r\nquality 2\r\n", with_common), mixer(new FakeMixer("Test")) {
    snd::g_next_mixers = {mixer};
    MixerSetFactory(snd::NextMixersFactory);
    EXPECT_TRUE(SoundBegin());
  }
  // Ends sound only if it is running. The body runs before the members are destroyed, so the stack
  // still exists while sound shuts down.
  ~EngineRun() {
    if (sound_has_begun()) SoundEnd();
  }
};

}  // namespace

// With no zede.ens the car falls back to the shared description and its engine0 to engine6
// samples, yet the idle sample is still asked for under the car's own name. The list is compared
// in order: the idle comes first, then the layers by number.
TEST(EngineSound, SharedLayersAndTheCarsOwnIdle) {
  EngineRun run;
  FakeCar car("zed", 4);
  EngineSound* e = SoundCreateEngine(&car);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 7);
  ASSERT_NE(e->idle, nullptr);
  std::vector<std::string> expect = {"zedi.sfx"};
  for (int i = 0; i < 7; i++) expect.push_back("engine" + std::to_string(i) + ".sfx");
  EXPECT_EQ(run.mixer->made, expect);
  EXPECT_NE(run.stack.LogText().find("Can't find zede.ens..."), std::string::npos);
  delete e;
}

TEST(EngineSound, ViewedCarPlaysItsBandLayersOthersTheFirst) {
  EngineRun run;
  FakeCar car("zed", 4);
  EngineSound* e = SoundCreateEngine(&car);
  ASSERT_NE(e, nullptr);
  car.rpm = 3500;
  car.throttle = 1.0f;
  for (bool viewed : {true, false}) {
    // The car's number is 4, so focus on 4 makes it the viewed car and focus on 1 makes it one of
    // the others.
    snd::g_focus_car = viewed ? 4 : 1;
    // Both requests are cleared first, so what is read afterwards comes from this Update and not
    // from the pass before.
    for (int i = 0; i < e->count; i++) e->sound[i]->stop = false, GameSoundAccess::Play(e->sound[i]) = false;
    e->Update(false);
    float level = viewed ? 1.4666667f : 0.55f;  // full throttle
    for (int i = 0; i < e->count; i++) {
      GameSound3D* s = e->sound[i];
      float g = EngineLayerGain(e->layer[i], 3500) * level;
      // Being in the right group is not enough: a viewed car's layer with no gain at 3500 rpm must
      // be told to stop.
      bool should_play = (viewed ? i >= 1 : i == 0) && g > 0;
      EXPECT_EQ(bool(GameSoundAccess::Play(s)), should_play) << "layer " << i << " viewed " << viewed;
      EXPECT_EQ(bool(s->stop), !should_play) << "layer " << i << " viewed " << viewed;
      if (should_play) {
        EXPECT_TRUE(bool(GameSoundAccess::Looped(s)));
        // Volume is layer gain times level times 0.6: a gain of 0.45 gives 0.396 for the viewed
        // car and 0.1485 for another. Pitch is the rpm over the layer's own, so a layer recorded
        // at 3200 would play at about 1.09.
        EXPECT_FLOAT_EQ(float(s->volume), g * 0.6f) << i;
        EXPECT_FLOAT_EQ(float(GameSoundAccess::Frequency(s)), 3500.0f / e->layer[i].base_rpm) << i;
      }
    }
  }
  // The layers are heard: the tick carries the requests out.
  snd::g_focus_car = 4;
  // The loop ended with the car out of focus, so a fresh Update is needed to request the viewed
  // car's layers again.
  e->Update(false);
  Stack::WaitTicks(2);
  int playing = 0;
  // Asks the mixer's voice for its status, where the checks above read only the request flags.
  for (int i = 0; i < e->count; i++) playing += GameSoundAccess::Voice(e->sound[i])->GetStatus() == SS_PLAYING;
  EXPECT_GE(playing, 1);
  // Engine off: every layer stops; the idle ignores it.
  car.rpm = 900;
  car.throttle = 0;
  // The argument says that the engine is off. 900 rpm with closed throttle meets the idle's
  // conditions, so the idle is requested while the layers stop.
  e->Update(true);
  for (int i = 0; i < e->count; i++) EXPECT_TRUE(bool(e->sound[i]->stop)) << i;
  EXPECT_TRUE(bool(GameSoundAccess::Play(e->idle)));
  delete e;
}

// Both conditions must hold. 1599 rpm at 0.05 throttle idles, 1600 does not, and at 800 rpm a
// throttle of 0.1 is already too much. The idle's volume is the same 0.25 at either rpm.
TEST(EngineSound, IdleBelow1600AndClosedThrottle) {
  EngineRun run;
  FakeCar car("zed", 0);
  EngineSound* e = SoundCreateEngine(&car);
  ASSERT_NE(e, nullptr);
  struct Case {
    float rpm, throttle;
    bool idle;
  } cases[] = {{1599, 0.05f, true}, {1600, 0.05f, false}, {800, 0.0f, true}, {800, 0.1f, false}, {3000, 0.0f, false}};
  for (const Case& c : cases) {
    car.rpm = c.rpm;
    car.throttle = c.throttle;
    // Cleared so that a request left by the case before cannot pass for a new one.
    GameSoundAccess::Play(e->idle) = false;
    e->Update(false);
    EXPECT_EQ(bool(GameSoundAccess::Play(e->idle)), c.idle) << c.rpm << " " << c.throttle;
    EXPECT_EQ(bool(e->idle->stop), !c.idle) << c.rpm << " " << c.throttle;
    if (c.idle) {
      EXPECT_FLOAT_EQ(float(e->idle->volume), 0.25f);
      EXPECT_TRUE(bool(GameSoundAccess::Looped(e->idle)));
    }
  }
  delete e;
}

// Runs without common.res, so engine.txt is read instead. Each line starts with the layer's
// base_rpm. Reading ends at the first line that is not numbers: three layers are kept and the
// valid 4300 line after it is ignored. No idle is made here, so users of e->idle must allow for
// null.
TEST(EngineSound, TextDescriptionWhenNoneIsPacked) {
  EngineRun run(false);
  ztest::WriteFile(run.stack.Root() + "/engine.txt",
                   "1200 0.5 0.6 0 500 1500 2300\r\n2200 0.5 0.6 1500 1900 2500 3200\r\n"
                   "3200 0.5 0.6 2500 2900 3500 4300\r\nnot numbers\r\n4300 0.5 0.6 3500 3900 4700 5400\r\n");
  FakeCar car("zed", 0);
  EngineSound* e = SoundCreateEngine(&car);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 3);
  EXPECT_EQ(e->idle, nullptr);
  EXPECT_EQ(e->layer[2].base_rpm, 3200.0f);
  EXPECT_EQ(run.mixer->made, (std::vector<std::string>{"engine0.sfx", "engine1.sfx", "engine2.sfx"}));
  EXPECT_NE(run.stack.LogText().find("Using engine.txt..."), std::string::npos);
  delete e;
}

// The result is null, not an engine with zero layers, so callers have to test for it.
TEST(EngineSound, NoDescriptionAtAllGivesNoEngineSound) {
  EngineRun run(false);
  FakeCar car("zed", 0);
  EXPECT_EQ(SoundCreateEngine(&car), nullptr);
  EXPECT_NE(run.stack.LogText().find("Can't find engine.txt"), std::string::npos);
}

// The name is the car's "big" plus "e.ens", so its own description is used over the shared one. A
// count of 8 is cut to 7 and logged, and the engine is still made.
TEST(EngineSound, LayerCountIsHeldToSeven) {
  EngineRun run;
  EngineSFX sfx;
  sfx.count = 8;  // one more than the engine holds
  std::vector<uint8_t> data = EnsBuild(sfx);
  std::vector<uint8_t> file = ResourceSingleImage(ENGINESFX_TYPE, ENGINESFX_VER, data.data(), data.size());
  ztest::WriteFile(run.stack.Root() + "/bige.ens", std::string(file.begin(), file.end()));
  FakeCar car("big", 0);
  EngineSound* e = SoundCreateEngine(&car);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 7);
  EXPECT_NE(run.stack.LogText().find("layer count outside 0..7"), std::string::npos);
  delete e;
}

// The name becomes part of file names, and "../x" would lead out of the directory. It is refused
// before a single sample is made.
TEST(EngineSound, CarNameMustBeAPlainName) {
  EngineRun run;
  FakeCar car("../x", 0);
  EXPECT_EQ(SoundCreateEngine(&car), nullptr);
  EXPECT_TRUE(run.mixer->made.empty());
}
