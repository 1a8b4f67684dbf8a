// The paint kit played with the mouse: a new colour brushed over the whole
// car texture, saved with Ctrl+S, and the car races in it; its turning
// preview under the dialogs it opens.
#include <gtest/gtest.h>

#include <filesystem>

#include "crawler.h"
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

// The preview of the car in the paint kit's page (640x480).
constexpr int PREVIEW_X0 = 15, PREVIEW_Y0 = 110, PREVIEW_X1 = 271, PREVIEW_Y1 = 366;
constexpr double kScale = 1024.0 / 640.0;  // page to window

bool IsLit(int r, int g, int b) { return r + g + b > 90; }

// Share of lit pixels in the preview's part left of page column x_end, in a
// frame of any size.
double PreviewLit(const Frame& f, int x_end) {
  double k = f.width / 640.0;
  int x1 = std::min(x_end, PREVIEW_X1);
  return f.Share(int(PREVIEW_X0 * k) + 2, int(PREVIEW_Y0 * k) + 2, int(x1 * k) - 2, int(PREVIEW_Y1 * k) - 2, IsLit);
}

// Waits until the modal window is `name` in the widget dump.
bool WaitWindow(const std::string& dump, const std::string& name, e2e::UiDump* d) {
  return ztest::WaitFor([&] { return e2e::ReadUiDump(dump, d) && d->window == name; }, e2e::kWaitS);
}

// Clicks the middle of the widget the dump gives.
bool ClickWidget(e2e::Game& game, const e2e::DumpWidget& w) {
  return game.Click(int((w.x1 + w.x2) / 2.0 * kScale), int((w.y1 + w.y2) / 2.0 * kScale));
}

TEST_F(PaintKit, ThePreviewTurnsOnUnderTheDecalsAndTheSaveQuestion) {
  e2e::Game game(x_, "paint-dialogs");
  constexpr int kFrames = 4;
  e2e::GameOptions o = e2e::CapturingOptions(game, "dlg", kFrames);
  std::string dump = game.root() + "/widgets.txt";
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  ASSERT_TRUE(game.Key("p"));
  Frame f;
  ASSERT_TRUE(game.WaitFrame("kit", PaintKitShown, &f)) << game.LogTail();
  e2e::UiDump d;
  ASSERT_TRUE(WaitWindow(dump, "paint_kit", &d)) << game.LogTail();
  auto corner = [&] { game.MouseMoveTo(1020, 765); };
  int taken = 0;
  Frame kit;  // the kit with nothing over it
  // Consecutive presented frames in each of which the preview's part left
  // of page column x_end is lit as much as with nothing over it.
  auto look = [&](const std::string& what, int x_end) {
    std::vector<Frame> frames;
    ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "dlg", kFrames, &frames, taken, corner));
    taken += kFrames;
    if (kit.rgb.empty()) kit = frames[0];
    double alone = PreviewLit(kit, x_end);
    ASSERT_GT(alone, 0.05) << what << ": the car fills too little of the preview's part left of " << x_end;
    for (int i = 0; i < kFrames; i++) {
      double lit = PreviewLit(frames[size_t(i)], x_end);
      EXPECT_GT(lit, alone * 0.5) << what << ": frame " << i << " of " << kFrames << ": the preview is dark (" << lit
                                  << " of it lit, " << alone << " with nothing over it)";
    }
  };
  ASSERT_NO_FATAL_FAILURE(look("the paint kit", PREVIEW_X1));

  // The decals dialog from the paste button.
  const e2e::DumpWidget* paste = nullptr;
  for (const e2e::DumpWidget& w : d.widgets)
    if (w.kind == "StampButton" && w.x1 == 266 && w.y1 == 75) paste = &w;
  ASSERT_TRUE(paste) << "no paste button at (266,75)";
  ASSERT_TRUE(ClickWidget(game, *paste));
  ASSERT_TRUE(WaitWindow(dump, "paint_decals", &d)) << game.LogTail();
  ASSERT_NO_FATAL_FAILURE(look("under the decals", d.win_x));
  ASSERT_TRUE(game.Key("Escape"));
  ASSERT_TRUE(WaitWindow(dump, "paint_kit", &d)) << game.LogTail();

  // A stroke on the canvas, then Back: the kit asks to save the changes.
  ASSERT_TRUE(game.Click(STROKE_BRUSH_X, BRUSH_Y));
  ASSERT_TRUE(game.Click(BLUE_HUE_X, BLUE_HUE_Y));
  const int y = CANVAS_Y0 + 40;
  ASSERT_TRUE(game.Drag({{CANVAS_X0 + 20, y}, {CANVAS_X0 + 120, y}, {CANVAS_X0 + 220, y}}));
  auto stroke = [&](const Frame& fr) { return fr.Share(CANVAS_X0 + 40, y - 2, CANVAS_X0 + 200, y + 3, IsBlue) > 0.9; };
  ASSERT_TRUE(game.WaitFrame("stroke", stroke, &f)) << "the stroke does not show";
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(WaitWindow(dump, "dialog", &d)) << game.LogTail();
  ASSERT_NO_FATAL_FAILURE(look("under the save question", d.win_x));
  // No: the kit ends unsaved.
  const e2e::DumpWidget* no = nullptr;
  for (const e2e::DumpWidget& w : d.widgets)
    if (w.kind == "Button" && w.id == -3) no = &w;
  ASSERT_TRUE(no) << "the question has no No";
  ASSERT_TRUE(ClickWidget(game, *no));
  ASSERT_TRUE(game.WaitFrame("menu-after-kit", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

}  // namespace
