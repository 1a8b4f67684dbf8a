// The paint kit played with the mouse: a new colour brushed over the whole
// car texture, saved with Ctrl+S, and the car races in it.
#include <gtest/gtest.h>

#include <filesystem>

#include "screens.h"

namespace {

using e2e::Frame;

bool IsRed(int r, int g, int b) { return r > 140 && g < 90 && b < 90; }
bool IsBlue(int r, int g, int b) { return b > 110 && b > r + 40 && b > g + 60; }

// The canvas of the paint kit in the window.
constexpr int CANVAS_X0 = 490, CANVAS_Y0 = 180, CANVAS_X1 = 895, CANVAS_Y1 = 585;
// The largest brush of continuous strokes (the one after it leaves separate
// stamps, as far apart as the moves the game takes a frame).
constexpr int STROKE_BRUSH_X = 368, BRUSH_Y = 136;
constexpr int ROW_STEP = 12;  // under the brush's solid middle
constexpr int BLUE_HUE_X = 946, BLUE_HUE_Y = 365;  // the hue strip of the colour bar

bool PaintKitShown(const Frame& f) { return f.Share(CANVAS_X0, CANVAS_Y0, CANVAS_X1, CANVAS_Y1, IsRed) > 0.3; }
bool CanvasBlue(const Frame& f) { return f.Share(CANVAS_X0, CANVAS_Y0, CANVAS_X1, CANVAS_Y1, IsBlue) > 0.9; }

using PaintKit = e2e::Screen;

TEST_F(PaintKit, BrushSaveAndRaceInThePaintJob) {
  e2e::Game game(x_, "paint");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  std::string tex = game.root() + "/Config/paint0.tex";
  std::string before = ztest::ReadFile(tex);
  ASSERT_EQ(before.size(), 174848u);

  ASSERT_TRUE(game.Key("p"));
  Frame f;
  ASSERT_TRUE(game.WaitFrame("kit", PaintKitShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(STROKE_BRUSH_X, BRUSH_Y));
  ASSERT_TRUE(game.Click(BLUE_HUE_X, BLUE_HUE_Y));
  // Strokes across the canvas, row under row, past its edges; each one
  // shows as a whole line before the next begins (however many of its moves
  // the game takes in one frame).
  for (int y = CANVAS_Y0; y <= CANVAS_Y1; y += ROW_STEP) {
    std::vector<std::pair<int, int>> path;
    for (int x = CANVAS_X0; x <= CANVAS_X1 + 10; x += 30) path.push_back({x, y});
    ASSERT_TRUE(game.Drag(path));
    auto stroke = [&](const Frame& d) { return d.Share(CANVAS_X0, y - 2, CANVAS_X1, y + 3, IsBlue) > 0.95; };
    ASSERT_TRUE(game.WaitFrame("stroke", stroke, &f)) << "the stroke at y " << y << " is not a continuous line";
  }
  ASSERT_TRUE(game.WaitFrame("painted", CanvasBlue, &f)) << "the strokes did not paint the canvas blue";

  ASSERT_TRUE(game.Key("ctrl+s"));
  bool saved = ztest::WaitFor([&] {
    std::string now = ztest::ReadFile(tex);
    return now.size() == before.size() && now != before;
  }, e2e::kWaitS);
  EXPECT_TRUE(saved) << "Config/paint0.tex was not written";
  EXPECT_EQ(std::filesystem::file_size(game.root() + "/Config/paint/paint0.cvs"), 262200u);

  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-after-kit", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));
  // Behind the car: its back is the new blue.
  ASSERT_TRUE(game.Key("F5"));
  ASSERT_TRUE(game.WaitFrame("race", [](const Frame& d) { return d.Share(400, 520, 620, 700, IsBlue) > 0.3; }, &f))
      << "the car does not race in its new paint";
  ASSERT_NO_FATAL_FAILURE(e2e::EndRaceAndExit(game));
}

}  // namespace
