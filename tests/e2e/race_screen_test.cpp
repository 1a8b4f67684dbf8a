// The race screen as a player meets it: the mirrored chase camera on the
// grid, and the escape menu driven by the mouse (the pointer selects, a click
// chooses), and the pre-race grid's names and information, each checked
// over consecutive presented frames.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "screens.h"

namespace {

using e2e::Frame;

// Several frames in a row (the game triple-buffers) must all pass.
void ExpectFramesInARow(e2e::Game& game, const std::string& label, const std::function<bool(const Frame&)>& ok,
                        const char* why, int frames = 4) {
  Frame f;
  ASSERT_TRUE(game.WaitFrame(label, ok, &f, 30)) << why << "\n" << game.LogTail();
  for (int i = 0; i < frames; ++i) {
    ASSERT_TRUE(game.Capture(label + "-" + std::to_string(i), &f));
    EXPECT_TRUE(ok(f)) << why << " (frame " << i << " after the first good one)";
  }
}

// The escape menu's button i (of three) in window pixels, on a 640 x 480 race.
struct Box {
  int x1, y1, x2, y2;
};
Box Button(const Frame& f, int i) {
  auto x = [&](int v) { return v * f.width / 640; };
  auto y = [&](int v) { return v * f.height / 480; };
  return {x(320 - 101), y(240 - 68 + 60 * i), x(320 + 105), y(240 - 45 + 60 * i)};
}
// The chosen button's text is yellow, the others' not.
bool Chosen(const Frame& f, int i) {
  for (int k = 0; k < 3; k++) {
    Box b = Button(f, k);
    bool yellow = f.Share(b.x1, b.y1, b.x2, b.y2, e2e::IsYellow) > 0.01;
    if (yellow != (k == i)) return false;
  }
  return true;
}

using RaceScreen = e2e::Screen;

TEST_F(RaceScreen, MirroredChaseOnTheGridAndTheEscapeMenuByMouse) {
  e2e::Game game(x_, "racescreen");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));

  // F8, the chase camera mirrored in front of the car: sky over the far
  // end of the straight, road under the camera, whatever camera came before.
  for (const char* before : {"F1", "F6"}) {
    ASSERT_TRUE(game.Key(before));
    ASSERT_TRUE(game.Key("F8"));
    ExpectFramesInARow(game, std::string("mirrored-after-") + before, [](const Frame& d) {
      return d.Share(380, 110, 830, 150, e2e::IsSky) > 0.4 && d.Share(300, 668, 720, 768, e2e::IsRoad) > 0.5;
    }, "the mirrored chase camera does not look down at the car from above the road");
  }

  ASSERT_TRUE(game.Key("Escape"));
  Frame f;
  ASSERT_TRUE(game.WaitFrame("escape", e2e::EscapeMenuShown, &f)) << game.LogTail();
  // The pointer over End Race selects it.
  Box end = Button(f, 2);
  int cx = (end.x1 + end.x2) / 2, cy = (end.y1 + end.y2) / 2;
  ASSERT_TRUE(game.MouseMoveTo(cx, cy));
  ExpectFramesInARow(game, "escape-pointed", [](const Frame& d) { return Chosen(d, 2); },
                     "the pointer over End Race does not select it");
  // A click on it ends the race.
  ASSERT_TRUE(game.Click(cx, cy));
  ASSERT_TRUE(game.WaitFrame("results", e2e::ResultsShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitLog("Race ended")) << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("prerace-again", e2e::PreRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("single-again", e2e::SingleRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-again", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

// The pre-race grid over consecutive frames: the cars turn, but every
// driver's name stays as it is (no car turns over a name), and the race
// information is clear of the title's rule.
TEST_F(RaceScreen, PreRaceGridNamesStillAndInformationOffTheRule) {
  e2e::Game game(x_, "prerace");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  Frame f;
  ASSERT_TRUE(game.Click(e2e::SINGLE_RACE_X, e2e::SINGLE_RACE_Y));
  ASSERT_TRUE(game.WaitFrame("single", e2e::SingleRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitFrame("grid", e2e::PreRaceShown, &f)) << game.LogTail();
  std::vector<Frame> frames(6);
  for (size_t i = 0; i < frames.size(); ++i) ASSERT_TRUE(game.Capture("grid-" + std::to_string(i), &frames[i]));
  auto x = [&](int v) { return v * f.width / 640; };
  auto y = [&](int v) { return v * f.height / 480; };
  // Each view's foot (the grid at 120, 160 on the page; views of 105 in two
  // staggered rows 112 apart), where its name is.
  for (int n = 0; n < 8; ++n) {
    int vx = 120 + (n % 2 ? 30 : 0) + (n / 2) * 112, vy = 160 + (n % 2 ? 110 : 0);
    int x1 = x(vx + 8), x2 = x(vx + 97), y1 = y(vy + 80), y2 = y(vy + 104);
    for (size_t i = 1; i < frames.size(); ++i) {
      int differ = 0;
      for (int py = y1; py < y2; ++py)
        for (int px = x1; px < x2; ++px) differ += frames[i].at(px, py) != frames[0].at(px, py);
      EXPECT_EQ(differ, 0) << "car " << n + 1 << "'s name changes between frame 0 and frame " << i;
    }
  }
  // The rule under the title: the rows of the page's yellow line across the
  // screen hold no white text.
  auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
  auto gold = [](int r, int g, int b) { return r > 140 && g > 100 && b < 110 && r > b + 60; };
  int rule_rows = 0;
  for (const Frame& fr : frames)
    for (int py = y(30); py < y(60); ++py) {
      if (fr.Share(fr.width / 2, py, fr.width, py + 1, gold) < 0.5) continue;
      rule_rows++;
      EXPECT_EQ(fr.Share(0, py, fr.width, py + 1, white), 0.0) << "text on the title's rule at row " << py;
    }
  EXPECT_GT(rule_rows, 0) << "no title rule found";
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("single-again", e2e::SingleRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-again", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

}  // namespace
