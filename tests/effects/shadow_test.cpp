// Car shadows: dropped on the ground under the car, fading as the car rises
// and as the camera moves away, and only where they are seen.
#include <gtest/gtest.h>

#include <vector>

#include "../render/render_fixture.h"
#include "physics/bpp.h"
#include "physics/bpp_local.h"
#include "race/fxdraw.h"
#include "race/shadow.h"
#include "race/world_parts_local.h"

namespace {

using gtest_render::Render;

// An object that is always visible (the car the shadow belongs to).
class Owner : public WorldObject {
 public:
  bool IsVisible() override { return true; }
  void Draw() override {}
};

class Shadows : public Render {
 protected:
  void SetUp() override {
    Render::SetUp();
    gtest_render::QuadModel q("", 0.0f, 1.0f);
    for (mrVertex& v : q.v) std::swap(v.y, v.z);  // lying flat, 2 x 2 m
    q.v[0].y = 0.3f;                              // the first vertex 0.3 m above the others
    PutModel("box4.mod", &q.info);
    PutModel("box2.mod", &q.info);
    TexWriteInfo t;
    t.max_mip = 3;
    PutTex("wheels.tex", t, 0x0000);
    std::vector<BppTriangle> tr;
    tr.push_back(BppMakeTriangle(Point3D{-50, 0, -50}, Point3D{50, 0, -50}, Point3D{50, 0, 50}, 0));
    tr.push_back(BppMakeTriangle(Point3D{-50, 0, -50}, Point3D{50, 0, 50}, Point3D{-50, 0, 50}, 0));
    ground = BppBuild(tr);
    BppSetCurrent(&ground);
    MatrixIdentity(&world.camera);
    world.camera.origin = Point3D{0, 5, -20};
    FxSetWorld(&world);
    MatrixIdentity(&car_place);
  }
  void TearDown() override {
    BppSetCurrent(nullptr);
    FxTexturesEnd();
    FxSetWorld(nullptr);
    Render::TearDown();
  }
  FxWorld world;
  BppTree ground;
  Owner owner;
  Place car_place;
};

TEST_F(Shadows, AlphaFadesWithHeightAndDistance) {
  struct {
    float h, d, alpha;
  } cases[] = {{0, 0, 0.5f}, {6.1f, 0, 0.25f}, {12.2f, 0, 0}, {20, 0, 0}, {0, 50, 0.25f}, {0, 100, 0}, {0, 150, 0}};
  for (auto c : cases) EXPECT_NEAR(ShadowAlpha(c.h, c.d), c.alpha, 1e-5f) << c.h << " " << c.d;
}

TEST_F(Shadows, DroppedOnTheGroundJustAboveIt) {
  car_place.origin = Point3D{0, 1.0f, 0};
  Shadow s(FxCarView{&owner, &car_place, 0}, "box", 4);
  ASSERT_NE(s.shadow, nullptr);
  float alpha = s.Flatten(world.camera.origin);
  // The first vertex is 1.3 m up: alpha from that height at 20.6 m.
  EXPECT_NEAR(alpha, ShadowAlpha(1.3f, 20.6155f), 1e-3f);
  const mrModelInfo* mi = s.shadow->mip;
  for (int i = 0; i < mi->vertex_count; ++i) EXPECT_NEAR(mi->vertices[i].y, -1.0f + 0.1f, 0.01f) << i;
  // No ground anywhere under the car: the default height shows nothing.
  car_place.origin = Point3D{500, 1.0f, 0};
  EXPECT_EQ(s.Flatten(world.camera.origin), 0.0f);
  // High above the ground: nothing either.
  car_place.origin = Point3D{0, 13.0f, 0};
  EXPECT_EQ(s.Flatten(world.camera.origin), 0.0f);
}

TEST_F(Shadows, SeenWithinAHundredMetresOutsideTheMirrorAndTheCockpit) {
  car_place.origin = Point3D{0, 0.5f, 0};
  Shadow s(FxCarView{&owner, &car_place, 3}, "box", 4);
  struct {
    float camera_z;
    bool mirror;
    int focus, camera_type;
    bool seen;
  } cases[] = {
      {-20, false, 0, 4, true},  {-99, false, 0, 4, true},  {-101, false, 0, 4, false},
      {-20, true, 0, 4, false},  {-20, false, 3, 0, false},  // the focus car from inside
      {-20, false, 3, 3, false}, {-20, false, 3, 4, true},
  };
  for (auto c : cases) {
    world.camera.origin = Point3D{0, 0.5f, c.camera_z};
    world.in_mirror = c.mirror;
    world.focus_car = c.focus;
    world.camera_type = c.camera_type;
    s.Update();
    EXPECT_EQ(s.IsVisible(), c.seen) << c.camera_z << " " << c.mirror << " " << c.focus << " " << c.camera_type;
  }
}

TEST_F(Shadows, AReflectionIsTheCarMirroredInTheGround) {
  car_place.origin = Point3D{3, 0.6f, 4};
  Reflection r(FxCarView{&owner, &car_place, 0}, "box", nullptr, 0);
  ASSERT_NE(r.model, nullptr);
  Place m;
  ASSERT_TRUE(r.MirrorPlace(&m));
  EXPECT_NEAR(m.origin.x, 3.0f, 1e-5f);
  EXPECT_NEAR(m.origin.y, -0.6f, 1e-5f);
  EXPECT_NEAR(m.origin.z, 4.0f, 1e-5f);
  // Right and forward stay, up turns down.
  const float want[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], want[i], 1e-5f) << i;
  // Seen within 30 m, outside the mirror; nothing off the ground.
  struct {
    float camera_z;
    bool mirror, seen;
  } cases[] = {{-20, false, true}, {-29, false, true}, {-31, false, false}, {-20, true, false}};
  for (auto c : cases) {
    world.camera.origin = Point3D{3, 0.6f, 4 + c.camera_z};
    world.in_mirror = c.mirror;
    r.Update();
    EXPECT_EQ(r.IsVisible(), c.seen) << c.camera_z << " " << c.mirror;
  }
  car_place.origin = Point3D{500, 0.6f, 0};
  EXPECT_FALSE(r.MirrorPlace(&m));
}

}  // namespace
