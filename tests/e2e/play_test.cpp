// The game's developer start modes through its window: "-ur" begins and
// ends every module once; "-location" flies the blimp camera round a track
// and its race ends through the escape menu like any other; "-ub" races one
// computer car round uptown past its first lap.
#include <gtest/gtest.h>

#include "screens.h"

namespace {

using e2e::Frame;
using Play = e2e::Screen;

// Backs out of whatever screens follow a race until the game ends, cleanly.
void BackOutToTheEnd(e2e::Game& game) {
  for (int i = 0; i < 20 && game.Running(); i++) {
    game.Click(e2e::BACK_X, e2e::BACK_Y);
    if (game.WaitExit(2) >= 0) break;
  }
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

TEST_F(Play, BeginAndEndEveryModule) {
  e2e::Game game(x_, "begin-end");
  ASSERT_TRUE(game.Start({{"-ur"}, false, {}}));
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
  ASSERT_TRUE(game.Start({{"-location", "(", "dundas", ")"}, false, {}}));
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
  BackOutToTheEnd(game);
  EXPECT_TRUE(game.WaitLog("Game ended")) << game.LogTail();
}

// The lap counter of the status band ("1/20"), in the window: the band is
// laid out 640 pixels wide and scaled to the window's width.
bool LapFieldDiffers(const Frame& a, const Frame& b) {
  if (a.width != b.width || a.height != b.height) return true;
  int x1 = 288 * a.width / 640, x2 = 336 * a.width / 640, y1 = 10 * a.width / 640, y2 = 23 * a.width / 640;
  int differ = 0;
  for (int y = y1; y < y2; y++)
    for (int x = x1; x < x2; x++) differ += a.at(x, y) != b.at(x, y);
  return differ > 8;
}

// The band's yellow "LAP" label left of the counter: the race is on the
// screen whatever the camera sees (uptown's buildings hide most of the sky).
bool LapLabelShown(const Frame& f) {
  int s = f.width;
  return f.Share(260 * s / 640, 10 * s / 640, 290 * s / 640, 23 * s / 640, e2e::IsYellow) > 0.02;
}

TEST_F(Play, TheBenchmarkRaceDrivesPastItsFirstLap) {
  e2e::Game game(x_, "benchmark");
  ASSERT_TRUE(game.Start({{"-ub"}, false, {}}));
  ASSERT_TRUE(game.WaitLog("First race frame shown")) << game.LogTail();
  EXPECT_TRUE(game.WaitLog("GhostBegin: how bizarre, no player car.", 5)) << game.LogTail();
  Frame first, f;
  ASSERT_TRUE(game.WaitFrame("bench-start", LapLabelShown, &first)) << game.LogTail();
  // The counter moves on when the computer car completes its first lap:
  // the lap goes to the ghost module, the race goes on.
  ASSERT_TRUE(game.WaitFrame(
      "bench-lap2", [&](const Frame& fr) { return LapLabelShown(fr) && LapFieldDiffers(fr, first); }, &f, 900))
      << "the lap counter never moved on\n"
      << game.LogTail();
  Frame later;
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(game.Capture("bench-after-lap" + std::to_string(i), &later));
    EXPECT_TRUE(LapLabelShown(later)) << "frame " << i << " after the lap shows no race";
    EXPECT_FALSE(LapFieldDiffers(later, f)) << "frame " << i << " after the lap shows another lap count";
  }
  ASSERT_TRUE(game.Running()) << game.LogTail();
  // Escape ends a race without a player car; its results are left by Back.
  ASSERT_TRUE(game.Key("Escape"));
  ASSERT_TRUE(game.WaitLog("Profile Report")) << game.LogTail();
  BackOutToTheEnd(game);
  std::string log = game.Log();
  EXPECT_NE(log.find("Race ended"), std::string::npos) << game.LogTail();
  EXPECT_NE(log.find("Game ended"), std::string::npos) << game.LogTail();
  EXPECT_EQ(log.find("ghostcar: car 0"), std::string::npos) << game.LogTail();
}

}  // namespace
