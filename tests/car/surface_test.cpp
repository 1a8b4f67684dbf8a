// What the ground's surface does to a car running onto it: marks, spray,
// the wheel's surface effect and the drag of loose ground.
#include "physics/surface.h"
#include "car_world.h"
#include "physics/bpp_local.h"
#include "physics/car_local.h"
#include "physics/input_local.h"
#include "physics/wheel_local.h"

using namespace cartest;
using namespace pv;

namespace {

// Road up to z = 0, then the surface under test.
BppTree RoadThen(int id) {
  std::vector<BppTriangle> t;
  const float h = 3000;
  t.push_back(BppMakeTriangle(P(-h, 0, -h), P(h, 0, -h), P(h, 0, 0), 0));
  t.push_back(BppMakeTriangle(P(-h, 0, -h), P(h, 0, 0), P(-h, 0, 0), 0));
  t.push_back(BppMakeTriangle(P(-h, 0, 0), P(h, 0, 0), P(h, 0, h), id));
  t.push_back(BppMakeTriangle(P(-h, 0, 0), P(h, 0, h), P(-h, 0, h), id));
  return BppBuild(t);
}

}  // namespace

TEST(CarSurface, MarksSprayAndDragFollowTheSurface) {
  struct Case {
    const char* what;
    Surface id;
    uint8_t rolling;  // flags of the rear wheels rolling on it
    uint8_t sliding;  // ... locked by the hand brake
    uint8_t effect;   // the wheels' surface effect there
    bool loose;       // drags the car down hard
  };
  const Case cases[] = {
      {"road", Surface::Road, 0, WHEEL_MARK_LIGHT | WHEEL_MARK_DARK, 0, false},
      {"gravel", Surface::Gravel, 0, WHEEL_SPRAY, 5, true},
      {"grass", Surface::Grass, 0, WHEEL_SPRAY, 5, true},
      {"kerb", Surface::Kerb, 0, 0, 0, false},
      {"puddle", Surface::Puddle, WHEEL_SPRAY, WHEEL_SPRAY, 0, false},
      {"verge", Surface::Verge, 0, WHEEL_SPRAY, 0, false},
  };
  RaceOptions(false, 2);
  for (const Case& k : cases) {
    CarWorld w;
    BppTree tree = RoadThen(static_cast<int>(k.id));
    BppSetCurrent(&tree);
    w.Begin({PlayerRecord("zorvo", P(0, 0.6f, -300))});
    Car* c = w.GetCar();
    ASSERT_TRUE(c) << k.what;
    DriverSetInputs(0, 1, 0, 0, 0);
    for (int i = 0; i < 30 * 62 && c->place.origin.z < 5.0f; i++) w.Tick();
    ASSERT_GE(c->place.origin.z, 5.0f) << k.what;
    // Rolling onto it, off the throttle.
    DriverSetInputs(0, 0, 0, 0, 0);
    float v0 = c->Speed();
    w.Tick(31);
    float coast_loss = v0 - c->Speed();
    uint8_t rolling = CarPartsOf(*c).wheels[WHEEL_LR].flags | CarPartsOf(*c).wheels[WHEEL_RR].flags;
    // Locked by the hand brake.
    DriverSetInputs(0, 0, 0, 1, 0);
    uint8_t sliding = 0;
    for (int i = 0; i < 20; i++) {
      w.Tick();
      sliding |= CarPartsOf(*c).wheels[WHEEL_LR].flags | CarPartsOf(*c).wheels[WHEEL_RR].flags;
    }
    EXPECT_EQ(rolling, k.rolling) << k.what;
    EXPECT_EQ(sliding, k.sliding) << k.what;
    for (const Wheel& wh : CarPartsOf(*c).wheels) EXPECT_EQ(wh.surface_effect, k.effect) << k.what;
    // From about 160 km/h loose ground takes several m/s in half a second;
    // firm ground only its light drag and the air's.
    if (k.loose)
      EXPECT_GT(coast_loss, 3.0f) << k.what;
    else
      EXPECT_LT(coast_loss, 1.5f) << k.what;
    BppSetCurrent(nullptr);
  }
}

// The developer switch that paves the world: grass under the wheels is road,
// so it neither sprays nor drags.
TEST(CarSurface, APavedWorldIsRoadEverywhere) {
  RaceOptions(false, 2);
  for (bool paved : {false, true}) {
    ztest::SetTestPaveTheWorld(paved);
    CarWorld w;
    BppTree tree = RoadThen(static_cast<int>(Surface::Grass));
    BppSetCurrent(&tree);
    w.Begin({PlayerRecord("zorvo", P(0, 0.6f, -300))});
    Car* c = w.GetCar();
    ASSERT_TRUE(c);
    DriverSetInputs(0, 1, 0, 0, 0);
    for (int i = 0; i < 30 * 62 && c->place.origin.z < 5.0f; i++) w.Tick();
    ASSERT_GE(c->place.origin.z, 5.0f);
    DriverSetInputs(0, 0, 0, 0, 0);
    float v0 = c->Speed();
    w.Tick(31);
    for (const Wheel& wh : CarPartsOf(*c).wheels) {
      EXPECT_EQ(wh.surface, paved ? 0 : static_cast<int>(Surface::Grass)) << paved;
      EXPECT_EQ(wh.surface_effect, paved ? 0 : 5) << paved;
    }
    if (paved)
      EXPECT_LT(v0 - c->Speed(), 1.5f);
    else
      EXPECT_GT(v0 - c->Speed(), 3.0f);
    BppSetCurrent(nullptr);
  }
  ztest::SetTestPaveTheWorld(false);
}
