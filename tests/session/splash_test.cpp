// The loading splash before a race's first frame: the wait after it ends
// once the clock has reached the time it was shown, so a load that took no
// time is not held back.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/shell.h"
#include "game_scope.h"
#include "race/overlays.h"
#include "useful/timer.h"

namespace {

class Splash : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { AppInstallServices(); }
  void SetUp() override { game_.Begin(); }
  void TearDown() override { game_.End(); }
  ztest::GameScope game_;
};

TEST_F(Splash, TheWaitBeforeTheFirstFrameEndsOnceTheSplashHasBeenShown) {
  SplashLoading();
  const uint32_t t0 = TimerGetMs();
  SplashWait();
  // One-sided and generous: the wait sleeps not at all.
  EXPECT_LT(TimerGetMs() - t0, 250u);
}

}  // namespace
