// The effects drawn into an off-screen frame: skid marks darken the road
// they lie on and nothing else, a smoke puff brightens what is behind it,
// sparks show only with live effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "../render/render_fixture.h"
#include "graphics/mrfeature.h"
#include "graphics/mrfeature_local.h"
#include "race/fxdraw.h"
#include "race/particles.h"
#include "race/skid.h"
#include "race/smoke.h"
#include "useful/random.h"

namespace {

using gtest_render::Render;

class FxDraw : public Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    RandomBegin();
    TexWriteInfo t;
    t.max_mip = 3;
    PutTex("skid.tex", t, 0x0000);     // black
    PutTex("effects.tex", t, 0xFFFF);  // white
    MatrixIdentity(&world.camera);
    world.camera.origin = Point3D{0, 0, 0};
    FxSetWorld(&world);
  }
  void TearDown() override {
    FxTexturesEnd();
    FxSetWorld(nullptr);
    RandomEnd();
    Render::TearDown();
  }
  // One frame of a grey background with the objects drawn on it.
  template <typename F>
  void Frame(F draw) {
    mrBeginFrame();
    mrSetViewport(0, 0, 640, 480, true);
    mrSetBackground(0.5f, 0.5f, 0.5f);
    mrSetViewport(0, 0, 640, 480, true);
    mrSetClip(0.35f, 1000.0f, 1.2217305f);
    mrSetCamera(&world.camera);
    draw();
    mrEndFrame();
  }
  static int Luma(uint32_t rgb) { return (int)((rgb >> 16) & 255) + (int)((rgb >> 8) & 255) + (int)(rgb & 255); }
  FxWorld world;
};

TEST_F(FxDraw, SkidMarksDarkenTheRoadUnderThem) {
  SkidMarks marks(32);
  SkidTrail t;
  t.Attach(&marks);
  for (int i = 0; i < 40; ++i) t.Add(Point3D{0, -1.5f, 3.0f + 0.25f * (float)i}, Point3D{0, 1, 0});
  ASSERT_GT(marks.CountInState(SKID_DONE) + marks.CountInState(SKID_LAYING), 0);
  Frame([&] { marks.Draw(); });
  int bg = Luma(Rgb(20, 20));
  // The mark runs straight ahead, below the horizon.
  int on = Luma(Rgb(320, 330));
  EXPECT_LT(on, bg - 150) << std::hex << Rgb(320, 330) << " bg " << Rgb(20, 20);
  EXPECT_NEAR(Luma(Rgb(320, 100)), bg, 12);  // nothing above the horizon
  EXPECT_NEAR(Luma(Rgb(60, 400)), bg, 12);   // nor beside the mark
  // Frozen effects clear finished marks: the next frame draws none of them.
  world.live = false;
  Frame([&] { marks.Draw(); });
  EXPECT_EQ(marks.CountInState(SKID_DONE), 0);
}

TEST_F(FxDraw, ASmokePuffBrightensWhatIsBehindIt) {
  SmokeObject s;
  world.time = 1.0f;
  s.Start(Point3D{0, -0.2f, 4.0f}, Point3D{0, 0, 0}, false);
  world.time = 1.3f;  // alpha 0.3 or more by now, half a metre or so wide
  s.Update();
  ASSERT_TRUE(s.IsVisible());
  Point3D at{};
  Frame([&] {
    s.Draw();
    ASSERT_TRUE(mrProject(&s.place.origin, &at));
  });
  int x = (int)at.x, y = (int)at.y;
  ASSERT_TRUE(x > 0 && x < 640 && y > 0 && y < 480) << x << " " << y;
  int bg = Luma(Rgb(20, 20));
  EXPECT_GT(Luma(Rgb(x, y)), bg + 30) << std::hex << Rgb(x, y);
  EXPECT_NEAR(Luma(Rgb(320, 20)), bg, 12);
}

// A splash draws its drops over the road, and its render state (the splash
// feature and no depth writes) is only its own: the frame's state is as it
// was once it has drawn.
TEST_F(FxDraw, ASplashDrawsItsDropsAndLeavesTheStateAsItWas) {
  TexWriteInfo t;
  t.max_mip = 3;
  PutTex("splash.tex", t, 0xFFFF);  // white drops
  SplashObject s;
  s.id = 7;
  RandomSeed(1802, 9373);  // the drops scatter at random: one fixed scatter
  world.time = 1.0f;
  ASSERT_TRUE(s.Start(Point3D{0, -0.6f, 4.0f}, Point3D{-4.0f, -3.0f, 0.5f}));  // into the water
  world.time = 1.15f;
  s.Update();
  ASSERT_TRUE(s.IsVisible());
  int mask = 0, depth = 0, blend = 0;
  Frame([&] {
    mask = featureStackMask(), depth = featureStackDepth(), blend = featureStackBlend();
    s.Draw();
    EXPECT_EQ(featureStackMask(), mask);
    EXPECT_FALSE(featureStackMask() & MR_FEATURE_8);
    EXPECT_EQ(featureStackDepth(), depth);
    EXPECT_EQ(featureStackBlend(), blend);
    EXPECT_TRUE(mrFeatureIsOn(MR_ZWRITE));
  });
  int bg = Luma(Rgb(20, 20)), brightest = 0;
  for (int y = 200; y < 400; y += 2)
    for (int x = 200; x < 500; x += 2) brightest = std::max(brightest, Luma(Rgb(x, y)));
  EXPECT_GT(brightest, bg + 30) << "no drop was drawn";

  // The drops fly left and up from below the centre; the top right is bare.
  EXPECT_NEAR(Luma(Rgb(620, 20)), bg, 12);
}

}  // namespace
