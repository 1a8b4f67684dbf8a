// The suspension tuning screen's quarter car and road.
#include <cmath>

#include "frontend/suspension_tune.h"
#include "platform/capture.h"
#include "ui_fixture.h"

namespace uitest {
namespace {

TEST(TuneRoadTest, ARunCoversItsDistanceAndLoopsTheRoad) {
  TuneRoad road;
  struct Case {
    float mph, metres;
  };
  for (Case c : {Case{200.0f, 222.2f}, Case{40.0f, 44.4f}}) {
    road.Reset();
    // 9999 steps of 0.00025 s make just under 2.5 s. At 200 mph, 88.9 m/s with this factor, that
    // is 222.2 m.
    for (int i = 0; i < 9999; i++) road.Advance(0.00025f, c.mph * 0.44444445f);
    EXPECT_NEAR(road.position, c.metres, 0.2f) << c.mph;
  }
  road.Reset();
  road.position = 1023.9f;
  // The road is 1024 long and wraps: 1023.9 + 1 gives 0.9, not 1024.9.
  road.Advance(1.0f, 1.0f);
  EXPECT_NEAR(road.position, 0.9f, 1e-3f);
  // Heights lie between neighbouring samples.
  road.position = 0.125f;
  road.Advance(0.0f, 0.0f);
  // Samples lie 0.25 apart, so position 0.125 is halfway between the first two and the height is
  // their mean.
  EXPECT_NEAR(road.Height(), (road.samples[0] + road.samples[1]) / 2, 1e-6f);
}

TEST(TuneControlTest, NoDampingPrintsZeroRatiosAndRunsStayFinite) {
  TuneControl tc;
  // With both sliders at zero the ratios must be exactly 0, not a NaN or a tiny remainder.
  tc.bump_slider = tc.rebound_slider = 0.0f;
  EXPECT_EQ(tc.BodyDampingRatio(), 0.0f);
  EXPECT_EQ(tc.WheelDampingRatio(), 0.0f);
  tc.bump_slider = tc.rebound_slider = 50.0f;
  EXPECT_GT(tc.BodyDampingRatio(), 0.0f);
  float r = tc.Simulate(60.0f);
  EXPECT_TRUE(std::isfinite(r));
  EXPECT_GE(r, 0.0f);
  EXPECT_EQ(tc.samples, 9999);
  EXPECT_FLOAT_EQ(tc.best_grip, r);
  EXPECT_GT(tc.best_contact, 0.5f);  // the tyre stays on a mildly rough road
}

class TuneScreenTest : public UiTest {};

TEST_F(TuneScreenTest, TheScreenDrawsAndReturns) {
  std::string shot = std::string(ZORVO_BUILD_DIR) + "/suspension_tune.png";
  // The capture is asked for at frame 2 and Escape comes only at frame 4, which leaves a frame
  // between them for the picture to be written before the screen closes.
  on_frame = [&](int f) {
    if (f == 2) CaptureNextFrame(shot.c_str());
    if (f == 4) Char(UI_KEY_ESCAPE);
  };
  EXPECT_EQ(RunDialog(TuneScreen), UI_RESULT_BACK);
}

}  // namespace
}  // namespace uitest
