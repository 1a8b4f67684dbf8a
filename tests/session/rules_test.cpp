// The world's and the view's small rules: paint texture names, the view's
// settings from the options, the LOD factor's keys, and the blimp's location
// text read back by the location switch.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/shell.h"
#include "graphics/model.h"
#include "graphics/model_local.h"
#include "race/devvars.h"
#include "race/devvars_local.h"
#include "race/view.h"
#include "race/world.h"
#include "testutil.h"
#include "useful/resource.h"

namespace {

TEST(WorldRules, PaintTextureNames) {
  struct {
    const char* car;
    int paint;
    const char* name;
  } cases[] = {{"zorvo", 2, "zorvo3.tex"},   {"ZORVO", 0, "ZORVO1.tex"}, {"zorvo", -1, "~paint0.tex"},
               {"zorvo", -4, "~paint3.tex"}, {"xyz", -3, "~xyz.tex"},    {"xyz", 5, "xyz.tex"}};
  for (const auto& c : cases) {
    char out[48];
    WorldPaintTextureName(out, c.car, c.paint);
    EXPECT_STREQ(out, c.name) << c.car << " " << c.paint;
  }
}

TEST(ViewRules, SettingsFromOptions) {
  struct {
    float dd, detail;
    float metres, lod;
    int bias;
  } cases[] = {
      {0.0f, 1.0f, 300.0f, 1.0f, 0},
      {1.0f, 0.0f, 2000.0f, 2.0f, 3},
      {0.5f, 0.5f, 1150.0f, 1.5f, 2},
      {0.5f, 0.76f, 1150.0f, 1.24f, 0},
      {0.5f, 0.6f, 1150.0f, 1.4f, 1},
      {0.5f, 0.26f, 1150.0f, 1.74f, 2},
      // Out of range and not numbers: clamped, never past the clip.
      {10.0f, -3.0f, 2000.0f, 2.0f, 3},
      {-1.0f, 7.0f, 300.0f, 1.0f, 0},
      {NAN, NAN, 300.0f, 2.0f, 3},
  };
  for (const auto& c : cases) {
    ViewSettings s = ViewSettingsFrom(c.dd, c.detail);
    EXPECT_FLOAT_EQ(s.draw_distance, c.metres) << c.dd;
    EXPECT_FLOAT_EQ(s.lod_multiplier, c.lod) << c.detail;
    EXPECT_EQ(s.car_detail_bias, c.bias) << c.detail;
  }
}

TEST(LodView, KeysClampTheFactorAndNeverUseTheKey) {
  LodSetFactor(1.0f);
  for (int i = 0; i < 10; i++) EXPECT_FALSE(LodKey('['));
  EXPECT_FLOAT_EQ(LodFactor(), 0.2f);
  LodKey('\'');
  EXPECT_FLOAT_EQ(LodFactor(), 1.0f);
  for (int i = 0; i < 200; i++) LodKey(']');
  EXPECT_FLOAT_EQ(LodFactor(), 20.0f);
}

// A location copied from the blimp and read back by the location switch
// puts the camera at the same place and orientation.
TEST(Blimp, LocationTextRoundTrip) {
  struct {
    float a, b, c;  // rotation by angles about y, x, z
  } cases[] = {{0, 0, 0}, {0.5f, 0.2f, -0.1f}, {3.0f, 0, 0}, {-2.5f, 1.2f, 0.7f}, {3.14159f, 0.01f, 0}};
  for (const auto& c : cases) {
    Place p;
    MatrixFromEulerAngles(&p, c.a, c.b, c.c);
    p.origin = Point3D{123.5f, 40.25f, -987.0f};
    char text[64];
    ASSERT_TRUE(BlimpLocationText(p, text, sizeof text));
    EXPECT_EQ(strlen(text), 32u);
    Place back;
    ASSERT_TRUE(ShellDecodeLocation(text, &back)) << text;
    for (int i = 0; i < 9; i++) EXPECT_NEAR(back.m[i], p.m[i], 2e-3f) << c.a << " " << i;
    EXPECT_FLOAT_EQ(back.origin.x, p.origin.x);
    EXPECT_FLOAT_EQ(back.origin.z, p.origin.z);
  }
}

}  // namespace

namespace {

// Every model of the generated sets is resident: a race unmaps the
// discardable part of every set while its models are alive.
TEST(GeneratedSets, ModelsAreResident) {
  int sets = 0;
  for (const auto& e : std::filesystem::directory_iterator(ZORVO_DATA_DIR)) {
    std::string name = e.path().filename().string();
    std::string ext = e.path().extension().string();
    if (ext != ".res" && ext != ".car" && ext != ".trk") continue;
    std::string bytes = ztest::ReadFile(e.path().string());
    ResSetInfo info;
    std::string err;
    const uint8_t* image = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!ResSetParse(image, bytes.size(), bytes.size(), &info, &err)) continue;  // a single resource
    sets++;
    for (uint32_t i = info.resident; i < info.count; i++)
      EXPECT_NE(info.entries[i].type, MINF_TYPE) << name << ": " << info.entries[i].name;
  }
  EXPECT_GE(sets, 12);
}

}  // namespace
