// The window's close button in a race: the game ends at once with exit code
// 0, and its log ends with whole lines, the last one saying the window was
// closed.
#include <gtest/gtest.h>

#include <string>

#include "screens.h"

namespace {

using WindowClose = e2e::Screen;

TEST_F(WindowClose, ClosingTheWindowInARaceEndsTheGameAndItsLogWhole) {
  e2e::Game game(x_, "close");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, e2e::GameOptions{}));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));
  ASSERT_TRUE(game.AskToClose());
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
  std::string log = game.Log();
  const std::string last = "\r\nThe window was closed: the game ends at once\r\n";
  ASSERT_GE(log.size(), last.size()) << log;
  EXPECT_EQ(log.substr(log.size() - last.size()), last) << game.LogTail();
  EXPECT_NE(log.find("\r\nRace running\r\n"), std::string::npos) << game.LogTail();
}

}  // namespace
