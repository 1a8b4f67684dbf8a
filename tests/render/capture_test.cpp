// The sample car on a textured ground, lit by day and by night, captured at
// 640 x 480. ZORVO_RENDER_CAPTURE_DIR names a folder to keep the pictures in
// (day.png, night.png); otherwise they go to the test's temporary folder.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "graphics/model_local.h"
#include "graphics/modelgen.h"
#include "graphics/mr_local.h"
#include "graphics/tex_local.h"
#include "graphics/texgen.h"
#include "graphics/texture_local.h"
#include "render_fixture.h"

namespace gtest_render {
namespace {

class CarScene : public Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    mrFeatureOn(MR_MIPMAP);
    rsFlush();
    for (const TexGenItem& t : texGenSamples(7))
      Put(t.name, ResourceSingleImage(TEX_TYPE, TEX_VERSION, t.payload.data(), t.payload.size()));
    for (const ModelGenItem& m : modelGenSamples())
      Put(m.name, ResourceSingleImage(MINF_TYPE, MINF_VERSION, m.payload.data(), m.payload.size()));
  }

  // Draws the scene and returns the back buffer as 0xRRGGBB values; `env`
  // draws the car with its reflection pass.
  std::vector<uint32_t> Draw(bool night, mrModel* ground, mrModel* car, bool env = true) {
    lightSetNight(night);
    mrBeginFrame();
    mrSetClip(0.5f, 1000.0f, 1.2217305f);
    if (night)
      mrSetBackground(0.02f, 0.02f, 0.06f);
    else
      mrSetBackground(0.45f, 0.62f, 0.85f);
    Point3D from{4.5f, 2.0f, -6.5f}, to{0.0f, 0.55f, 0.0f};
    mrLookAt(&from, &to);
    mrSetViewport(0, 0, 640, 480, true);
    mrFeatureOn(MR_FOG);
    Place id = Identity();
    mrModelDraw(ground, &id);
    Place cp;
    MatrixRotateY(&cp, 0.35f);
    cp.origin = Point3D{0, 0, 0};
    mrModelSetEnvMap(env);
    mrModelDraw(car, &cp);
    mrModelSetEnvMap(false);
    mrFeatureOff(MR_FOG);
    mrEndFrame();
    std::vector<uint32_t> rgb(640 * 480);
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) rgb[(size_t)y * 640 + x] = Rgb(x, y);
    const VideoSurface* s = Target();
    std::vector<uint8_t> png;
    EXPECT_TRUE(CaptureEncodePng(s->pixels, s->width, s->height, s->pitch, s->format, &png));
    const char* dir = getenv("ZORVO_RENDER_CAPTURE_DIR");
    std::string path =
        std::string(dir && *dir ? dir : Root().c_str()) + (night ? "/night" : "/day") + (env ? "" : "_plain") + ".png";
    std::ofstream(path, std::ios::binary).write((const char*)png.data(), (std::streamsize)png.size());
    return rgb;
  }
};

double Luma(const std::vector<uint32_t>& rgb) {
  double s = 0;
  for (uint32_t c : rgb) s += ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF);
  return s / (3.0 * rgb.size());
}

TEST_F(CarScene, CarByDayAndByNight) {
  mrModel* ground = mrModelLoad("ground.mod");
  mrModel* car = mrModelLoad("car0.mod");
  ASSERT_TRUE(ground && car);
  for (int lod = 1; lod < 5; ++lod) {
    mrModel* m = mrModelLoad(("car" + std::to_string(lod) + ".mod").c_str());
    ASSERT_TRUE(m) << lod;
    mrModelDestroy(m);
  }
  std::vector<uint32_t> day = Draw(false, ground, car);
  std::vector<uint32_t> night = Draw(true, ground, car);
  // the car's paint at the middle of the picture is red by day
  uint32_t c = day[(size_t)250 * 640 + 320];
  EXPECT_GT((c >> 16) & 0xFF, 2 * ((c >> 8) & 0xFF)) << std::hex << c;
  // the sky at the top, the asphalt at the bottom
  uint32_t sky = day[10 * 640 + 320], road = day[470 * 640 + 320];
  EXPECT_GT(sky & 0xFF, (sky >> 16) & 0xFF);
  EXPECT_LT(std::abs((int)((road >> 16) & 0xFF) - (int)(road & 0xFF)), 30);
  EXPECT_GT(Luma(day), Luma(night) + 20);
  EXPECT_FALSE(textureOutOfSpace());
  mrModelDestroy(car);
  mrModelDestroy(ground);
}

TEST_F(CarScene, PicturesAreTheSameWithSeveralRasterizerThreads) {
  // the game's own drawing of the car on the ground (fog, reflection pass,
  // mip-mapped textures) by day and by night, with one thread and more
  mrModel* ground = mrModelLoad("ground.mod");
  mrModel* car = mrModelLoad("car0.mod");
  ASSERT_TRUE(ground && car);
  const int keep = VideoGetSettings().raster_threads;
  for (bool night : {false, true}) {
    VideoGetSettings().raster_threads = 1;
    const std::vector<uint32_t> one = Draw(night, ground, car);
    for (int threads : {2, 4, 8}) {
      VideoGetSettings().raster_threads = threads;
      const std::vector<uint32_t> more = Draw(night, ground, car);
      EXPECT_EQ(RasterThreads(D3DDeviceRaster(my_device_3d)), threads);
      EXPECT_TRUE(one == more) << (night ? "night, " : "day, ") << threads << " threads";
    }
  }
  VideoGetSettings().raster_threads = keep;
  mrModelDestroy(car);
  mrModelDestroy(ground);
}

TEST_F(CarScene, ReflectionsAddASheenThatKeepsThePaintColour) {
  // the car by day with and without its reflection pass: the reflection
  // brightens the paint a little, most on the top surfaces that face the
  // sky, and never washes the red out to pink or white
  mrModel* ground = mrModelLoad("ground.mod");
  mrModel* car = mrModelLoad("car0.mod");
  ASSERT_TRUE(ground && car);
  const std::vector<uint32_t> plain = Draw(false, ground, car, false);
  const std::vector<uint32_t> shiny = Draw(false, ground, car, true);
  auto ch = [](uint32_t c, int k) { return (int)((c >> (16 - 8 * k)) & 0xFF); };
  int touched = 0, red = 0, stays_red = 0, most = 0;
  double added = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    const uint32_t a = plain[i], b = shiny[i];
    if (a == b) continue;
    ++touched;
    for (int k = 0; k < 3; ++k) {
      const int d = ch(b, k) - ch(a, k);
      EXPECT_GE(d, -8) << "the reflection only adds light, at " << i % 640 << "," << i / 640;
      most = std::max(most, d);
      added += d;
    }
    // painted red without the reflection: red stays far above green and blue
    if (ch(a, 0) > 120 && ch(a, 0) > 3 * ch(a, 1) && ch(a, 0) > 3 * ch(a, 2)) {
      ++red;
      stays_red += ch(b, 0) > 2 * ch(b, 1) && ch(b, 0) > 2 * ch(b, 2);
    }
  }
  ASSERT_GT(touched, 2000) << "the reflection pass draws over the car";
  EXPECT_GT(red, 1000);
  EXPECT_GE(stays_red, red * 95 / 100) << stays_red << " of " << red << " red pixels stay red";
  EXPECT_LT(added / (3.0 * touched), 40.0) << "mean brightening per channel";
  EXPECT_LE(most, 110) << "largest brightening of a channel";
  EXPECT_GT(added / (3.0 * touched), 4.0) << "the reflection shows";
  mrModelDestroy(car);
  mrModelDestroy(ground);
}

}  // namespace
}  // namespace gtest_render

namespace gtest_render {
namespace {

TEST(SampleData, BuiltTexturesAndModelsRead) {
  ztest::KernelScope kernel(ztest::KernelOptions{false, false, true});
  const std::string dir = ZORVO_DATA_DIR;
  for (const char* name : {"asphalt.tex", "paint.tex", "smoke.tex", "envmap.tex"}) {
    std::string bytes = ztest::ReadFile(dir + "/" + name);
    uint32_t type, version, size;
    std::string err;
    ASSERT_TRUE(ResSingleParse((const uint8_t*)bytes.data(), bytes.size(), &type, &version, &size, &err))
        << name << ": " << err;
    EXPECT_EQ(type, TEX_TYPE);
    TexImage img;
    EXPECT_TRUE(texParse(bytes.data() + RES_SINGLE_HEADER_SIZE, size, true, &img, &err)) << name << ": " << err;
  }
  std::string set = ztest::ReadFile(dir + "/common.res");
  ResSetInfo info;
  std::string err;
  ASSERT_TRUE(ResSetParse((const uint8_t*)set.data(), set.size(), set.size(), &info, &err)) << err;
  int models = 0;
  for (const ResSetEntryInfo& e : info.entries) {
    if (e.type != MINF_TYPE) continue;
    char why[128];
    mrModelInfo* mi =
        mrModelInfoParse(set.data() + e.block + RES_BLOCK_HEADER_SIZE, e.size, (int)e.version, e.name, why, sizeof why);
    ASSERT_TRUE(mi) << e.name << ": " << why;
    EXPECT_GT(mi->triangle_count, 0) << e.name;
    mrModelInfoFree(mi);
    ++models;
  }
  EXPECT_EQ(models, 9);
}

}  // namespace
}  // namespace gtest_render
