// A player's race through the real game: main menu, single race on the
// default track, pre-race, driving with the keyboard, the escape menu, the
// results and back through the menus, then exit.
#include <gtest/gtest.h>

#include "harness.h"

namespace {

using e2e::Frame;

// Screen places of the 1024x768 window.
constexpr int SINGLE_RACE_X = 898, SINGLE_RACE_Y = 257;  // main menu
constexpr int RACE_X = 883, RACE_Y = 704;                // single race and pre-race
constexpr int BACK_X = 75, BACK_Y = 695;                 // every menu's Back / Exit

bool IsButton(int r, int g, int b) {
  int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
  return hi - lo < 40 && hi > 40 && hi < 140;
}
bool IsGrass(int r, int g, int b) { return g > r + 15 && g > b + 15; }
bool IsYellow(int r, int g, int b) { return r > 170 && g > 150 && b < 90; }

bool IsNightSky(int r, int g, int b) { return b > r + 20 && b > g; }

// The button column on the right of the night sky.
bool MainMenuShown(const Frame& f) {
  return f.Share(0, 150, 700, 300, IsNightSky) > 0.9 && f.Share(800, 235, 1000, 600, IsButton) > 0.6;
}
// The track picture of the single race screen is grass round a circuit.
bool SingleRaceShown(const Frame& f) { return f.Share(380, 170, 640, 340, IsGrass) > 0.4; }
bool PreRaceShown(const Frame& f) {
  return f.Share(60, 150, 270, 180, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; }) > 0.5;
}
// The race's 3D view: sky in its top part.
bool RaceShown(const Frame& f) { return f.Share(0, 130, 1024, 250, e2e::IsSky) > 0.4; }
bool EscapeMenuShown(const Frame& f) { return RaceShown(f) && f.Share(350, 370, 680, 410, IsButton) > 0.8; }
// The results' driver table on black.
bool ResultsShown(const Frame& f) {
  return f.Share(40, 380, 530, 600, [](int r, int g, int b) { return r < 30 && g < 30 && b < 30; }) > 0.6;
}
// Left edge of the yellow speed digits in the status band (right-aligned:
// the more digits, the further left).
int SpeedLeftEdge(const Frame& f) {
  for (int x = 820; x < 905; x++)
    if (f.Share(x, 58, x + 1, 82, IsYellow) > 0) return x;
  return 905;
}

class Race : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing = e2e::MissingTools();
    if (!missing.empty()) GTEST_SKIP() << "end-to-end tests skipped: " << missing;
    ASSERT_TRUE(x_.Start(1024, 768)) << x_.why();
  }
  e2e::XServer x_;
};

TEST_F(Race, MenusRaceOnDundasResultsAndExit) {
  e2e::Game game(x_, "race");
  ASSERT_TRUE(game.Start({{}, true}));
  ASSERT_TRUE(game.WaitLog("Game begun")) << game.Log();
  Frame f;
  ASSERT_TRUE(game.WaitFrame("menu", MainMenuShown, &f)) << game.Log();

  ASSERT_TRUE(game.Click(SINGLE_RACE_X, SINGLE_RACE_Y));
  ASSERT_TRUE(game.WaitFrame("single", SingleRaceShown, &f)) << game.Log();
  ASSERT_TRUE(game.Click(RACE_X, RACE_Y));
  ASSERT_TRUE(game.WaitFrame("prerace", PreRaceShown, &f)) << game.Log();
  ASSERT_TRUE(game.Click(RACE_X, RACE_Y));
  ASSERT_TRUE(game.WaitLog("Race started on dundas with ")) << game.Log();
  ASSERT_TRUE(game.WaitLog("Race running")) << game.Log();
  ASSERT_TRUE(game.WaitFrame("start", RaceShown, &f)) << game.Log();
  int standing = SpeedLeftEdge(f);

  // The near chase camera, then full throttle until the speed has two digits.
  ASSERT_TRUE(game.Key("F5"));
  ASSERT_TRUE(game.KeyDown("Up"));
  bool moving = game.WaitFrame("driving", [&](const Frame& d) { return SpeedLeftEdge(d) < standing - 6; }, &f, 60);
  ASSERT_TRUE(game.KeyUp("Up"));
  EXPECT_TRUE(moving) << "the car did not pick up speed with the throttle key held";
  ASSERT_TRUE(game.Capture("chase", &f));
  // Sky above the horizon, road under the car.
  EXPECT_GT(f.Share(0, 130, 1024, 250, e2e::IsSky), 0.5);
  EXPECT_GT(f.Share(380, 690, 640, 768, e2e::IsRoad), 0.5);

  ASSERT_TRUE(game.Key("Escape"));
  ASSERT_TRUE(game.WaitFrame("escape", EscapeMenuShown, &f)) << game.Log();
  ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(game.WaitFrame("results", ResultsShown, &f)) << game.Log();
  ASSERT_TRUE(game.Click(BACK_X, BACK_Y));
  ASSERT_TRUE(game.WaitLog("Race ended")) << game.Log();
  // Back through the pre-race and single race screens.
  ASSERT_TRUE(game.WaitFrame("prerace-again", PreRaceShown, &f)) << game.Log();
  ASSERT_TRUE(game.Click(BACK_X, BACK_Y));
  ASSERT_TRUE(game.WaitFrame("single-again", SingleRaceShown, &f)) << game.Log();
  ASSERT_TRUE(game.Click(BACK_X, BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-again", MainMenuShown, &f)) << game.Log();
  ASSERT_TRUE(game.Click(BACK_X, BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.Log();
  EXPECT_TRUE(game.WaitLog("Game ended")) << game.Log();
  // The engine and the menus were heard: the mix written by SDL's disk
  // driver is not silence.
  EXPECT_GT(e2e::LoudShare(game.root() + "/sound.raw", 300), 0.01);
}

}  // namespace
