// The game's developer start modes through its window: "-ur" begins and
// ends every module once; "-location" flies the blimp camera round a track
// and its race ends through the escape menu like any other.
#include <gtest/gtest.h>

#include "screens.h"

namespace {

using e2e::Frame;
using Play = e2e::Screen;

TEST_F(Play, BeginAndEndEveryModule) {
  e2e::Game game(x_, "begin-end");
  ASSERT_TRUE(game.Start({{"-ur"}, false}));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
  std::string log = game.Log();
  auto count = [&](const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(count("Game begun"), 1) << game.LogTail();
  EXPECT_EQ(count("Game ended"), 1) << game.LogTail();
}

TEST_F(Play, FlyThroughWithTheBlimpCamera) {
  e2e::Game game(x_, "fly");
  ASSERT_TRUE(game.Start({{"-location", "(", "dundas", ")"}, false}));
  ASSERT_TRUE(game.WaitLog("Race running")) << game.LogTail();
  EXPECT_TRUE(game.WaitLog("Can't scan blimp jump location, but will go to track.", 5)) << game.LogTail();
  Frame f;
  ASSERT_TRUE(game.WaitFrame("fly", e2e::RaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Key("Escape"));
  ASSERT_TRUE(game.WaitFrame("fly-escape", e2e::EscapeMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(game.WaitLog("Profile Report")) << game.LogTail();
  // Back out of whatever screens follow until the game ends.
  for (int i = 0; i < 20 && game.Running(); i++) {
    game.Click(e2e::BACK_X, e2e::BACK_Y);
    if (game.WaitExit(2) >= 0) break;
  }
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
  EXPECT_TRUE(game.WaitLog("Game ended")) << game.LogTail();
}

}  // namespace
