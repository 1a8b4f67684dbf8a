// Faults a player met on the menus, checked through the real game: Return
// in the main menu's name field.
#include <gtest/gtest.h>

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

using ScreenFaults = e2e::Screen;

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
  EXPECT_TRUE(game.WaitFrame("single", e2e::SingleRaceShown, &f, 30)) << game.LogTail();
}

}  // namespace
