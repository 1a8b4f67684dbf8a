// The steering keys on flat asphalt: whatever the player does with them, at
// any speed and every realism, a sample car slides rather than rolls.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "car_world.h"
#include "physics/car_local.h"
#include "physics/input.h"
#include "physics/input_local.h"
#include "physics/phys_vec_local.h"
#include "physics/racedefs.h"
#include "useful/key.h"
#include "useful/scan.h"
#include "useful/win.h"

using namespace cartest;
using namespace pv;

namespace {

struct Press {
  int key;  // -1 left, 1 right
  float s;  // held for
};

struct Pattern {
  const char* name;
  std::vector<Press> presses;
};

// The most roll (degrees) of a car driven straight at `speed` with the
// throttle key held, the steering keys pressed as `p` says, then let go for
// four seconds.
float MostRoll(const char* make, float speed, const Pattern& p) {
  CarWorld w;
  WinBegin();
  KeyBegin();
  ScanBegin();
  DriverBegin();  // the sample data's control options and bindings
  w.Begin({PlayerRecord(make, P(0, 0.6f, 0))});
  Car* c = w.GetCar();
  EXPECT_NE(c, nullptr);
  float most = 0;
  if (c) {
    auto key = [](int binding, bool down) {
      ScanKeyEvent((uint8_t)(DriverGetBinding(binding)->code & 0xFF), down, false);
    };
    auto tick = [&] {
      ScanPoll();
      DriverFilter(PHYS_TICK_S);
      w.Tick();
      float roll = std::asin(std::min(1.0f, std::fabs(row(c->place, 0).y))) * 57.29578f;
      if (row(c->place, 1).y < 0) roll = 180.0f - roll;
      most = std::max(most, roll);
    };
    for (int i = 0; i < 90; i++) tick();  // settled on its wheels
    most = 0;
    c->velocity = mk(0, 0, speed);
    for (Wheel& wh : CarPartsOf(*c).wheels) wh.spin = speed / wh.radius;
    key(DRIVER_THROTTLE, true);
    for (const Press& k : p.presses) {
      key(DRIVER_STEER_LEFT, k.key < 0);
      key(DRIVER_STEER_RIGHT, k.key > 0);
      for (float t = 0; t < k.s - 1e-4f; t += PHYS_TICK_S) tick();
    }
    key(DRIVER_STEER_LEFT, false);
    key(DRIVER_STEER_RIGHT, false);
    for (int i = 0; i < 250; i++) tick();
    key(DRIVER_THROTTLE, false);
  }
  DriverEnd();
  ScanEnd();
  KeyEnd();
  WinEnd();
  return most;
}

class KeysOnFlatAsphalt : public ::testing::TestWithParam<int> {};

TEST_P(KeysOnFlatAsphalt, SlideRatherThanRoll) {
  const int realism = GetParam();
  RaceOptions(true, realism);
  const Pattern patterns[] = {
      {"left 0.8 s", {{-1, 0.8f}}},
      {"left 2 s", {{-1, 2.0f}}},
      {"left 0.6 s, right 0.8 s", {{-1, 0.6f}, {1, 0.8f}}},
      {"left and right 0.4 s, three times", {{-1, 0.4f}, {1, 0.4f}, {-1, 0.4f}, {1, 0.4f}, {-1, 0.4f}, {1, 0.4f}}},
  };
  for (const char* make : {"zorvo", "kestrel"})
    for (float kmh : {23.0f, 40.0f, 60.0f, 80.0f, 100.0f, 130.0f, 160.0f})
      for (const Pattern& p : patterns)
        EXPECT_LT(MostRoll(make, kmh / 3.6f, p), 20.0f)
            << make << " at " << kmh << " km/h, realism " << realism << ": " << p.name;
}

INSTANTIATE_TEST_SUITE_P(Realism, KeysOnFlatAsphalt, ::testing::Values(RE_ARCADE, RE_INTERMEDIATE, RE_SIMULATION));

}  // namespace
