// A player's race through the real game: main menu, single race on the
// default track, pre-race, driving with the keyboard, the escape menu, the
// results and back through the menus, then exit.
#include <gtest/gtest.h>

#include "screens.h"

namespace {

using e2e::Frame;

using e2e::SpeedLeftEdge;

using Race = e2e::Screen;

TEST_F(Race, MenusRaceOnDundasResultsAndExit) {
  e2e::Game game(x_, "race");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {{}, true, {}}));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));
  Frame f;
  ASSERT_TRUE(game.Capture("standing", &f));
  int standing = SpeedLeftEdge(f);

  // The near chase camera on the grid: sky above the horizon, road under the
  // car (looked at before driving, so that where the car went on a loaded
  // machine cannot matter).
  ASSERT_TRUE(game.Key("F5"));
  bool chase = game.WaitFrame(
      "chase",
      [&](const Frame& d) {
        return d.Share(0, 130, 1024, 250, e2e::IsSky) > 0.5 && d.Share(380, 690, 640, 768, e2e::IsRoad) > 0.5;
      },
      &f);
  EXPECT_TRUE(chase) << "sky " << f.Share(0, 130, 1024, 250, e2e::IsSky) << ", road "
                     << f.Share(380, 690, 640, 768, e2e::IsRoad);
  // Full throttle until the speed has two digits.
  ASSERT_TRUE(game.KeyDown("Up"));
  bool moving = game.WaitFrame(
      "driving", [&](const Frame& d) { return SpeedLeftEdge(d) < standing - 6; }, &f);
  ASSERT_TRUE(game.KeyUp("Up"));
  EXPECT_TRUE(moving) << "the car did not pick up speed with the throttle key held";

  ASSERT_NO_FATAL_FAILURE(e2e::EndRaceAndExit(game));
  // The engine was heard: the mix written by SDL's disk driver is not
  // silence (the menus alone are).
  EXPECT_GT(e2e::LoudShare(game.root() + "/sound.raw", 300), 0.01);
}

}  // namespace
