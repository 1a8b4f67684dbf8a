// Distance loudness, pan and Doppler of positional sounds.
#include <gtest/gtest.h>

#include "sound/sound.h"
#include "sound/sound_local.h"

namespace {

// The orientation stays as MixerListener builds it, which these tests take as upright and facing
// +z, with +x to the right.
MixerListener ListenerAt(Point3D pos, Point3D vel = {0, 0, 0}, bool upside_down = false) {
  MixerListener li;
  li.pos[0] = pos.x, li.pos[1] = pos.y, li.pos[2] = pos.z;
  li.vel[0] = vel.x, li.vel[1] = vel.y, li.vel[2] = vel.z;
  if (upside_down) li.orient[4] = -1.0f;
  return li;
}

}  // namespace

// The expected loudness is volume * (1 - distance / 200) squared: at 100 it is 0.5 * 0.5 = 0.25,
// and at 150 with volume 0.8 it is 0.8 * 0.0625 = 0.05. The limit itself counts as out of range.
TEST(Sound3D, LoudnessFallsToSilenceAt200) {
  struct Case {
    Point3D pos;
    float volume;
    bool in_range;
    float loudness;
  } cases[] = {
      {{0, 0, 0}, 1.0f, true, 1.0f},
      {{100, 0, 0}, 1.0f, true, 0.25f},
      {{0, 0, 199}, 1.0f, true, (1.0f / 200) * (1.0f / 200)},
      {{0, 0, 199}, 0.5f, true, 0.5f * (1.0f / 200) * (1.0f / 200)},
      {{0, 200, 0}, 1.0f, false, 0.0f},
      {{120, 0, 160}, 1.0f, false, 0.0f},  // exactly 200 away
      {{0, -150, 0}, 0.8f, true, 0.8f * 0.25f * 0.25f},
      {{5000, 0, 0}, 1.0f, false, 0.0f},
  };
  MixerListener li = ListenerAt({0, 0, 0});
  for (const Case& c : cases) {
    // No loudness is -1, so the rows expecting 0 also prove that the output is written when the
    // function returns false.
    float loud = -1;
    EXPECT_EQ(Sound3DLoudness(c.pos, li, c.volume, &loud), c.in_range) << c.pos.x << "," << c.pos.y << "," << c.pos.z;
    EXPECT_FLOAT_EQ(loud, c.loudness) << c.pos.x << "," << c.pos.y << "," << c.pos.z;
  }
  // Relative to where the listener is.
  float loud;
  // The sound is 100 from the listener but 1000 from the origin, so its raw position alone would
  // put it out of range.
  EXPECT_TRUE(Sound3DLoudness({1000, 5, 0}, ListenerAt({1000, 105, 0}), 1.0f, &loud));
  EXPECT_FLOAT_EQ(loud, 0.25f);
}

// The expected ratio is 339.97 / (339.97 - closing speed), whichever side moves: closing at 34
// gives about 1.11, receding at 34 about 0.91. At 339.97 the divisor reaches zero and beyond that
// it turns negative, so the ratio is held at 16.
TEST(Sound3D, PanAndDoppler) {
  struct Case {
    const char* what;
    Point3D pos, vel;    // the sound's
    Point3D lpos, lvel;  // the listener's
    bool upside_down;
    float pan, ratio;
  } cases[] = {
      {"5 to the right", {5, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, 0.5f, 1.0f},
      {"20 to the right", {20, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, 1.0f, 1.0f},
      {"20 to the left", {-20, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, -1.0f, 1.0f},
      {"ahead", {0, 0, 30}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, 0.0f, 1.0f},
      {"closer than 0.1: no pan, no shift", {0.05f, 0, 0}, {0, 0, -300}, {0, 0, 0}, {0, 0, 0}, false, 0.0f, 1.0f},
      {"approaching at 34", {0, 0, 50}, {0, 0, -34}, {0, 0, 0}, {0, 0, 0}, false, 0.0f, 339.97f / 305.97f},
      {"receding at 34", {0, 0, 50}, {0, 0, 34}, {0, 0, 0}, {0, 0, 0}, false, 0.0f, 339.97f / 373.97f},
      {"listener closing in", {0, 0, 50}, {0, 0, 0}, {0, 0, 0}, {0, 0, 34}, false, 0.0f, 339.97f / 305.97f},
      {"moving across: no shift", {0, 0, 50}, {40, 0, 0}, {0, 0, 0}, {0, 0, 0}, false, 0.0f, 1.0f},
      {"at the speed of sound: held at the top pitch",
       {0, 0, 50},
       {0, 0, -339.97f},
       {0, 0, 0},
       {0, 0, 0},
       false,
       0.0f,
       16.0f},
      {"faster still: not negative", {0, 0, 50}, {0, 0, -500}, {0, 0, 0}, {0, 0, 0}, false, 0.0f, 16.0f},
  };
  for (const Case& c : cases) {
    MixerListener li = ListenerAt(c.lpos, c.lvel, c.upside_down);
    // Both results must be overwritten: the row closer than 0.1 still expects a pan of 0 and a
    // ratio of 1.
    float pan = -9, ratio = -9;
    Sound3DPanDoppler(c.pos, c.vel, li, 1.0f, &pan, &ratio);
    // Many rows expect a pan of 0, where EXPECT_FLOAT_EQ allows almost no rounding error, hence
    // the absolute tolerance.
    EXPECT_NEAR(pan, c.pan, 1e-6f) << c.what;
    EXPECT_FLOAT_EQ(ratio, c.ratio) << c.what;
  }
  // The sound's own frequency scales the result.
  float pan, ratio;
  Sound3DPanDoppler({0, 0, 50}, {0, 0, -34}, ListenerAt({0, 0, 0}), 0.5f, &pan, &ratio);
  EXPECT_FLOAT_EQ(ratio, 0.5f * 339.97f / 305.97f);
}

TEST(Sound3D, UpsideDownListenerHearsSidesSwapped) {
  // Same orientation rows except the up axis: the flip alone swaps the sides.
  MixerListener upright = ListenerAt({0, 0, 0});
  MixerListener flipped = upright;
  flipped.orient[4] = -1.0f;
  float p1, p2, r;
  Sound3DPanDoppler({5, 0, 0}, {0, 0, 0}, upright, 1.0f, &p1, &r);
  Sound3DPanDoppler({5, 0, 0}, {0, 0, 0}, flipped, 1.0f, &p2, &r);
  EXPECT_FLOAT_EQ(p1, 0.5f);
  EXPECT_FLOAT_EQ(p2, -0.5f);
}

// The count, 8, still has a name; 9 and -1 lie just outside the names and give "<invalid>".
TEST(Sound3D, ClassNames) {
  struct Case {
    int cls;
    const char* name;
  } cases[] = {{0, "SNDCLASS_UI"},   {2, "SNDCLASS_ENGINE"}, {5, "SNDCLASS_ENGINE_START"},
               {7, "SNDCLASS_WIND"}, {8, "SNDCLASS_COUNT"},  {9, "<invalid>"},
               {-1, "<invalid>"}};
  for (const Case& c : cases) EXPECT_STREQ(SoundClassName(c.cls), c.name) << c.cls;
}
