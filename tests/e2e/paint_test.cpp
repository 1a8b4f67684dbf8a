// The paint kit played with the mouse: a new colour brushed over the whole
// car texture, saved with Ctrl+S, and the car races in it; its turning
// preview under the dialogs it opens.
#include <gtest/gtest.h>

#include <filesystem>

#include "crawler.h"
#include "graphics/canvas.h"
#include "graphics/canvas_local.h"
#include "graphics/gx.h"
#include "messages.h"
#include "screens.h"

namespace {

using e2e::Frame;

constexpr int TEX_EDGE = 256;  // the paint texture's edge

bool IsRed(int r, int g, int b) { return r > 140 && g < 90 && b < 90; }
bool IsBlue(int r, int g, int b) { return b > 110 && b > r + 40 && b > g + 60; }

// The canvas of the paint kit in the window.
constexpr int CANVAS_X0 = 490, CANVAS_Y0 = 180, CANVAS_X1 = 895, CANVAS_Y1 = 585;
// The largest brush of continuous strokes (the one after it leaves separate
// stamps, as far apart as the moves the game takes a frame).
constexpr int STROKE_BRUSH_X = 368, BRUSH_Y = 136;
constexpr int ROW_STEP = 12;                       // under the brush's solid middle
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
  bool saved = ztest::WaitFor(
      [&] {
        std::string now = ztest::ReadFile(tex);
        return now.size() == before.size() && now != before;
      },
      e2e::kWaitS);
  EXPECT_TRUE(saved) << "Config/paint0.tex was not written";
  EXPECT_EQ(std::filesystem::file_size(game.root() + "/Config/paint/paint0.cvs"), 262200u);

  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-after-kit", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));
  // Behind the car: its back is the new blue.
  ASSERT_TRUE(game.Key("F5"));
  ASSERT_TRUE(game.WaitFrame(
      "race", [](const Frame& d) { return d.Share(400, 520, 620, 700, IsBlue) > 0.3; }, &f))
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

// Clicks the button of `id` in the modal window of the dump.
void ClickButton(e2e::Game& game, const e2e::UiDump& d, int id) {
  const e2e::DumpWidget* b = nullptr;
  for (const e2e::DumpWidget& w : d.widgets)
    if (w.kind == "Button" && w.id == id) b = &w;
  ASSERT_TRUE(b) << "no button " << id << " in " << d.window;
  ASSERT_TRUE(ClickWidget(game, *b));
}

// Starts a game that captures `count` frames named `prefix` and writes its
// widget dump to `dump`, and opens the paint kit ('p' on the main menu).
void StartKit(e2e::Game& game, const std::string& prefix, int count, const std::string& dump, e2e::UiDump* d) {
  e2e::GameOptions o = e2e::CapturingOptions(game, prefix, count);
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  ASSERT_TRUE(game.Key("p"));
  Frame f;
  ASSERT_TRUE(game.WaitFrame("kit", PaintKitShown, &f)) << game.LogTail();
  ASSERT_TRUE(WaitWindow(dump, "paint_kit", d)) << game.LogTail();
}

// The kit's paste button: the decals dialog.
void OpenDecals(e2e::Game& game, const std::string& dump, e2e::UiDump* d) {
  const e2e::DumpWidget* paste = nullptr;
  for (const e2e::DumpWidget& w : d->widgets)
    if (w.kind == "StampButton" && w.x1 == 266 && w.y1 == 75) paste = &w;
  ASSERT_TRUE(paste) << "no paste button at (266,75)";
  ASSERT_TRUE(ClickWidget(game, *paste));
  ASSERT_TRUE(WaitWindow(dump, "paint_decals", d)) << game.LogTail();
}

TEST_F(PaintKit, ThePreviewTurnsOnUnderTheDecalsAndTheSaveQuestion) {
  e2e::Game game(x_, "paint-dialogs");
  constexpr int kFrames = 4;
  std::string dump = game.root() + "/widgets.txt";
  e2e::UiDump d;
  ASSERT_NO_FATAL_FAILURE(StartKit(game, "dlg", kFrames, dump, &d));
  Frame f;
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
  ASSERT_NO_FATAL_FAILURE(OpenDecals(game, dump, &d));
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
  ASSERT_NO_FATAL_FAILURE(ClickButton(game, d, -3));
  ASSERT_TRUE(game.WaitFrame("menu-after-kit", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

// ---- A damaged painting ---------------------------------------------------------

// A saved painting with flipped bits in its header: the kit says so over
// itself when it opens and keeps the file as ".bad"; saving then writes a
// new painting and leaves the copy.
TEST_F(PaintKit, ADamagedPaintingIsSaidAndKeptWhenTheKitOpens) {
  e2e::Game game(x_, "paint-damaged");
  constexpr int kFrames = 4;
  std::vector<uint32_t> bits(size_t(TEX_EDGE) * TEX_EDGE, 0xFF2040C0u);
  Canvas c{};
  gxCanvasWrap(&c, GX_8888, bits.data(), TEX_EDGE, TEX_EDGE, TEX_EDGE * 4);
  std::vector<uint8_t> img = CanvasImage(&c, true);
  for (int bit : {5, 17, 30, 41, 66, 83, 90, 95}) img[size_t(bit / 8)] ^= uint8_t(1 << bit % 8);
  const std::string damaged(img.begin(), img.end());
  const std::string cvs = game.root() + "/Config/paint/paint0.cvs";
  std::filesystem::create_directories(game.root() + "/Config/paint");
  ztest::WriteFile(cvs, damaged);

  e2e::GameOptions o = e2e::CapturingOptions(game, "bad", kFrames);
  std::string dump = game.root() + "/widgets.txt";
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  ASSERT_TRUE(game.Key("p"));
  e2e::UiDump d;
  const e2e::DumpWidget* label = nullptr;
  ASSERT_TRUE(e2e::WaitMessage(dump, "painting could not be read", &d, &label))
      << "no message (window " << d.window << ")\n"
      << game.LogTail();
  ASSERT_GE(d.depth(), 2);
  EXPECT_EQ(d.stack[size_t(d.depth() - 2)], "paint_kit") << "not over the kit";
  EXPECT_EQ(ztest::ReadFile(cvs + ".bad"), damaged);
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectMessageShown(game, d, *label, "bad", kFrames));
  const std::string said = game.Log();
  EXPECT_NE(said.find("paint0.cvs.bad"), std::string::npos);

  // OK: the kit with the built-in painting; a stroke, then Back asks and
  // Yes saves.
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(WaitWindow(dump, "paint_kit", &d)) << game.LogTail();
  Frame f;
  ASSERT_TRUE(game.WaitFrame("kit", PaintKitShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(STROKE_BRUSH_X, BRUSH_Y));
  ASSERT_TRUE(game.Click(BLUE_HUE_X, BLUE_HUE_Y));
  const int y = CANVAS_Y0 + 40;
  ASSERT_TRUE(game.Drag({{CANVAS_X0 + 20, y}, {CANVAS_X0 + 120, y}, {CANVAS_X0 + 220, y}}));
  auto stroke = [&](const Frame& fr) { return fr.Share(CANVAS_X0 + 40, y - 2, CANVAS_X0 + 200, y + 3, IsBlue) > 0.9; };
  ASSERT_TRUE(game.WaitFrame("stroke", stroke, &f)) << "the stroke does not show";
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(WaitWindow(dump, "dialog", &d)) << game.LogTail();
  ASSERT_NO_FATAL_FAILURE(ClickButton(game, d, -2));  // Yes
  ASSERT_TRUE(game.WaitFrame("menu-after-kit", e2e::MainMenuShown, &f)) << game.LogTail();
  EXPECT_EQ(std::filesystem::file_size(cvs), 262200u);
  EXPECT_NE(ztest::ReadFile(cvs), damaged);
  EXPECT_EQ(ztest::ReadFile(cvs + ".bad"), damaged);
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

// ---- The decal chooser ----------------------------------------------------------

constexpr int kDecal = 64;  // a number decal's edge in page pixels

// The digit of a number decal (a seven-segment digit, dark on a light disc)
// whose top-left is at page (px, py) in a frame of the `k` times larger
// window, or -1 when its segments make none.
int DigitAt(const Frame& f, double k, int px, int py) {
  auto light = [&](double u, double v) {
    int cx = int((px + 14 + 36 * u) * k), cy = int((py + 6 + 52 * v) * k), sum = 0;
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) {
        uint32_t c = f.at(cx + dx, cy + dy);
        sum += int(c >> 16) + int(c >> 8 & 255) + int(c & 255);
      }
    return sum / 9;
  };
  // Top, upper right, lower right, bottom, lower left, upper left, middle.
  static const double kSegment[7][2] = {{0.5, 0.07},  {0.93, 0.27}, {0.93, 0.73}, {0.5, 0.93},
                                        {0.07, 0.73}, {0.07, 0.27}, {0.5, 0.5}};
  static const int kDigits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  int paper = light(0.5, 0.27), mask = 0;  // between the top and the middle: never ink
  for (int i = 0; i < 7; i++)
    if (light(kSegment[i][0], kSegment[i][1]) * 2 < paper) mask |= 1 << i;
  for (int d = 0; d < 10; d++)
    if (kDigits[d] == mask) return d;
  return -1;
}

// The digits the chooser's first row of cells shows, "?" for a cell that shows none.
std::string RowDigits(const Frame& f, const e2e::UiDump& d, const e2e::DumpWidget& chooser) {
  double k = double(f.width) / d.screen_w;
  std::string out;
  for (int j = 0; j < 4; j++) {
    int digit = DigitAt(f, k, chooser.x1 + j * kDecal, chooser.y1);
    out += digit < 0 ? '?' : char('0' + digit);
  }
  return out;
}

// The yellow that marks the chosen cell, in the cell's corners outside its disc.
bool CellMarked(const Frame& f, const e2e::UiDump& d, const e2e::DumpWidget& chooser, int j) {
  double k = double(f.width) / d.screen_w;
  int x = int((chooser.x1 + j * kDecal + 1) * k), y = int((chooser.y1 + 1) * k), n = int(6 * k);
  return f.Share(x, y, x + n, y + n, e2e::IsYellow) > 0.8;
}

const e2e::DumpWidget* FindKind(const e2e::UiDump& d, const std::string& kind, bool last = false) {
  const e2e::DumpWidget* found = nullptr;
  for (const e2e::DumpWidget& w : d.widgets)
    if (w.kind == kind && (!found || last)) found = &w;
  return found;
}

// The numbers scrolled one row down: every presented frame shows the row it
// scrolled to, the cell pressed is marked and follows the pointer, and the
// decal the released cell showed is the one the brush stamps.
TEST_F(PaintKit, TheDecalChooserShowsTheRowItScrolledToAndStampsTheDecalClicked) {
  e2e::Game game(x_, "paint-decals");
  constexpr int kFrames = 4;
  std::string dump = game.root() + "/widgets.txt";
  e2e::UiDump d;
  ASSERT_NO_FATAL_FAILURE(StartKit(game, "dec", kFrames, dump, &d));
  Frame f;
  ASSERT_NO_FATAL_FAILURE(OpenDecals(game, dump, &d));
  const e2e::DumpWidget* chooser_w = FindKind(d, "Control:DecalChooser");
  const e2e::DumpWidget* down_w = FindKind(d, "ScrollArrow", true);
  ASSERT_TRUE(chooser_w && down_w) << "no chooser or scroll arrow";
  const e2e::DumpWidget chooser = *chooser_w, down = *down_w;
  bool numbers = false;
  for (const e2e::DumpWidget& w : d.widgets) numbers |= w.kind == "Label" && w.text == "Numbers";
  ASSERT_TRUE(numbers) << "the chooser does not open on the numbers";

  int taken = 0;
  auto look = [&](const std::string& what, const std::function<void()>& nudge,
                  const std::function<void(const Frame&, int)>& check) {
    std::vector<Frame> frames;
    ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "dec", kFrames, &frames, taken, nudge));
    taken += kFrames;
    for (int i = 0; i < kFrames; i++) {
      SCOPED_TRACE(what + ", frame " + std::to_string(i));
      check(frames[size_t(i)], i);
    }
  };
  // Screen pixels of a page point.
  double k = 1024.0 / d.screen_w;
  auto sx = [&](double v) { return int(v * k); };
  int side = 0;
  auto below = [&] { game.MouseMoveTo(sx(chooser.x1 + 100 + 40 * (side ^= 1)), sx(chooser.y2 + 4)); };
  ASSERT_NO_FATAL_FAILURE(
      look("opened", below, [&](const Frame& fr, int) { EXPECT_EQ(RowDigits(fr, d, chooser), "0123"); }));

  // One row down; the pointer then over the cells.
  ASSERT_TRUE(ClickWidget(game, down));
  auto over = [&] { game.MouseMoveTo(sx(chooser.x1 + 20 + 64 * (side ^= 1)), sx(chooser.y1 + 20)); };
  ASSERT_NO_FATAL_FAILURE(look("scrolled", over, [&](const Frame& fr, int) {
    EXPECT_EQ(RowDigits(fr, d, chooser), "4567");
    for (int j = 0; j < 4; j++) EXPECT_FALSE(CellMarked(fr, d, chooser, j)) << "cell " << j << " marked before a press";
  }));

  // Pressed on the second cell: it is marked, and the mark follows the
  // pointer to the third; released back on the second.
  const int cy = chooser.y1 + 20;
  ASSERT_TRUE(game.MouseDown(sx(chooser.x1 + kDecal + 20), sx(cy)));
  auto in_cell = [&](int j) {
    return [&, j] { game.MouseMoveTo(sx(chooser.x1 + j * kDecal + 16 + 20 * (side ^= 1)), sx(cy)); };
  };
  auto marked = [&](int j) {
    return [&, j](const Frame& fr, int) {
      EXPECT_EQ(RowDigits(fr, d, chooser), "4567");
      for (int c = 0; c < 4; c++) EXPECT_EQ(CellMarked(fr, d, chooser, c), c == j) << "cell " << c;
    };
  };
  // The press is taken at the game's next frame: on a busy machine the first
  // frames after it can still be the ones drawn before.
  ASSERT_TRUE(game.WaitFrame(
      "pressed", [&](const Frame& fr) { return CellMarked(fr, d, chooser, 1); }, &f))
      << "the pressed cell is not marked";
  ASSERT_NO_FATAL_FAILURE(look("pressed", in_cell(1), marked(1)));
  ASSERT_TRUE(game.MouseMoveTo(sx(chooser.x1 + 2 * kDecal + 20), sx(cy)));
  ASSERT_TRUE(game.WaitFrame(
      "dragged", [&](const Frame& fr) { return CellMarked(fr, d, chooser, 2); }, &f))
      << "the mark does not follow the pointer";
  ASSERT_NO_FATAL_FAILURE(look("dragged", in_cell(2), marked(2)));
  ASSERT_TRUE(game.MouseMoveTo(sx(chooser.x1 + kDecal + 20), sx(cy)));
  ASSERT_TRUE(game.MouseUp());
  ASSERT_TRUE(WaitWindow(dump, "paint_kit", &d)) << game.LogTail();

  // The brush is the decal: one click stamps it centred on the pointer.
  const int px = 433, py = 238;
  ASSERT_TRUE(game.Click(sx(px), sx(py)));
  ASSERT_TRUE(game.MouseMoveTo(1020, 765));
  int shown = -1;
  bool stamped = game.WaitFrame(
      "stamped",
      [&](const Frame& fr) {
        shown = DigitAt(fr, double(fr.width) / d.screen_w, px - kDecal / 2, py - kDecal / 2);
        return shown >= 0;
      },
      &f);
  ASSERT_TRUE(stamped) << "no number stamped on the canvas";
  EXPECT_EQ(shown, 5) << "the cell showed 5";
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(WaitWindow(dump, "dialog", &d)) << game.LogTail();
  ASSERT_NO_FATAL_FAILURE(ClickButton(game, d, -3));  // No
  ASSERT_TRUE(game.WaitFrame("menu-after-kit", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

}  // namespace
