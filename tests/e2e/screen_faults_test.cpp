// Faults a player met on the menus, checked through the real game: the
// paint kit's car from every way in, leaving the kit untouched, and Return
// in the main menu's name field.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "screens.h"

namespace {

using e2e::Frame;

// The paint kit: its colour bar's hue strip; and its 3D preview.
constexpr int PREVIEW_X0 = 24, PREVIEW_Y0 = 176, PREVIEW_X1 = 434, PREVIEW_Y1 = 586;

bool IsHue(int r, int g, int b) { return std::max(r, std::max(g, b)) - std::min(r, std::min(g, b)) > 120; }
bool IsBright(int r, int g, int b) { return std::max(r, std::max(g, b)) > 150; }
bool PaintKitShown(const Frame& f) { return f.Share(940, 180, 954, 430, IsHue) > 0.6; }
// The car in the preview wears its painting, not a black shape.
bool PreviewPainted(const Frame& f) { return f.Share(PREVIEW_X0, PREVIEW_Y0, PREVIEW_X1, PREVIEW_Y1, IsBright) > 0.04; }

using e2e::ExpectFramesInARow;

// In the kit: the car is painted, and Back leaves at once (nothing changed,
// nothing asked) to the screen `back_to` recognises.
void CheckKitAndLeave(e2e::Game& game, const std::string& name, const std::function<bool(const Frame&)>& back_to) {
  ExpectFramesInARow(
      game, name + "-kit", [](const Frame& f) { return PaintKitShown(f) && PreviewPainted(f); },
      "the paint kit's car is not painted");
  EXPECT_EQ(game.Log().find("Can't grab texture!"), std::string::npos) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ExpectFramesInARow(game, name + "-left", back_to, "leaving the untouched kit did not go straight back");
}

using ScreenFaults = e2e::Screen;

TEST_F(ScreenFaults, ThePaintKitFromTheMainMenuKeyShowsThePaintedCarAndLeavesUnasked) {
  e2e::Game game(x_, "kit-key");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  ASSERT_TRUE(game.Key("p"));
  ASSERT_NO_FATAL_FAILURE(CheckKitAndLeave(game, "key", e2e::MainMenuShown));
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

TEST_F(ScreenFaults, ThePaintKitFromTheCareerShopShowsThePaintedCar) {
  e2e::Game game(x_, "kit-shop");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  Frame f;
  ASSERT_TRUE(game.Key("c"));
  ASSERT_TRUE(game.WaitFrame(
      "chooser", [](const Frame& fr) { return !e2e::MainMenuShown(fr); }, &f))
      << game.LogTail();
  ASSERT_TRUE(game.Click(883, 704));  // Create
  ASSERT_TRUE(game.WaitFrame(
      "new", [](const Frame& fr) { return fr.Share(280, 300, 520, 330, e2e::IsBlack) > 0.5; }, &f))
      << game.LogTail();
  ASSERT_TRUE(game.Click(345, 486));  // the new-career dialog's Create
  ASSERT_TRUE(game.WaitLog("Career of slot 0 loaded")) << game.LogTail();
  auto career_menu = [](const Frame& fr) { return fr.Share(800, 540, 1000, 600, e2e::IsButton) > 0.5; };
  ASSERT_TRUE(game.WaitFrame("career-menu", career_menu, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(898, 492));  // Upgrades
  ASSERT_TRUE(game.WaitFrame(
      "shop", [&](const Frame& fr) { return career_menu(fr) && !PaintKitShown(fr); }, &f))
      << game.LogTail();
  ASSERT_TRUE(game.Click(898, 571));  // the shop's Paint
  ASSERT_NO_FATAL_FAILURE(CheckKitAndLeave(game, "shop", [](const Frame& fr) { return !PaintKitShown(fr); }));
}

TEST_F(ScreenFaults, ReturnInTheNameFieldEndsTheEntryAndTheNextStartsARace) {
  e2e::Game game(x_, "name");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  // The name field under the plate at the bottom left.
  ASSERT_TRUE(game.Click(230, 718));
  ASSERT_TRUE(game.Key("End"));
  ASSERT_TRUE(game.Key("x"));
  ASSERT_TRUE(game.Key("Return"));
  // Still the main menu, frame after frame.
  ExpectFramesInARow(game, "after-return", e2e::MainMenuShown, "Return in the name field left the main menu", 6);
  ASSERT_TRUE(game.Key("Return"));
  Frame f;
  EXPECT_TRUE(game.WaitFrame("single", e2e::SingleRaceShown, &f)) << game.LogTail();
}

}  // namespace
