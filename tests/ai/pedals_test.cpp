// The controller's pedals for the speed over the target: the hard entry
// brakes on any excess, a relaxed one 5 mph over, the open road 20 mph
// over; a finished car eases towards the finish speed.
#include <gtest/gtest.h>

#include "ai/aicar.h"
#include "ai/aicar_local.h"

namespace {

TEST(AISpeedPedals, ExcessSpeedAndEntry) {
  const float bias = 0.8f;
  struct Case {
    float over;
    bool hot, hard, finished;
    bool set;
    float throttle, brake;
    int label;
  } cases[] = {
      // A hard entry: 7 m/s over is full brake with the throttle at the
      // bias; 4 m/s over is bias + 0.6 and bias - 0.6.
      {7.0f, true, true, false, true, bias, 1.0f, AIL_MPH},
      {4.0f, true, true, false, true, bias - 0.6f, bias + 0.6f, AIL_MPH},
      {0.5f, true, true, false, true, bias - 0.075f, bias + 0.075f, AIL_MPH},
      {-1.0f, true, true, false, false, 1.0f, 0.0f, AIL_ENTER_HOT},
      // A relaxed entry leaves 5 mph before braking, the open road 20 mph.
      {2.0f, true, false, false, false, 1.0f, 0.0f, AIL_ENTER_HOT},
      {4.0f, true, false, false, true, bias - 0.6f, bias + 0.6f, AIL_MPH},
      {8.5f, false, false, false, false, 1.0f, 0.0f, -1},
      {9.0f, false, false, false, true, bias, 1.0f, AIL_MPH},
      // Finished: 1 - 0.225 x over, a negative value on the brake.
      {2.0f, false, false, true, true, 0.55f, 0.0f, -1},
      {6.0f, true, true, true, true, 0.0f, 0.35f, -1},
      {-10.0f, false, false, true, true, 1.0f, 0.0f, -1},
  };
  for (const Case& c : cases) {
    AIPedals p = AISpeedPedals(c.over, c.hot, c.hard, c.finished, bias);
    SCOPED_TRACE(testing::Message() << "over " << c.over << " hot " << c.hot << " hard " << c.hard << " finished "
                                    << c.finished);
    EXPECT_EQ(p.set, c.set);
    if (c.set) {
      EXPECT_NEAR(p.throttle, c.throttle, 1e-5f);
      EXPECT_NEAR(p.brake, c.brake, 1e-5f);
    }
    EXPECT_EQ(p.label, c.label);
  }
}

}  // namespace
