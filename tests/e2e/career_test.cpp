// A career through the real game: a new career, its first event (qualifying
// and the race, both ended from the escape menu), the results, the save,
// the exit, and the save loaded again by a second start of the game.
#include <gtest/gtest.h>

#include <filesystem>

#include "screens.h"

namespace {

using e2e::Frame;
namespace fs = std::filesystem;

using e2e::CAREER_CREATE_X;
using e2e::CAREER_CREATE_Y;
using e2e::ChooserShown;
constexpr int SAVE_X = 898, SAVE_Y = 571;  // career menu

void EndFromEscapeMenu(e2e::Game& game, const char* label) {
  Frame f;
  ASSERT_TRUE(game.Key("Escape"));
  // The escape menu's buttons over the race (uptown's buildings hide most sky).
  ASSERT_TRUE(game.WaitFrame(label, e2e::EscapeMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("Return"));
}

using Career = e2e::Screen;

TEST_F(Career, NewCareerFirstEventResultsSaveExitAndLoad) {
  e2e::Game game(x_, "career");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  // The first event: the calendar, the pre-race screen, qualifying.
  ASSERT_NO_FATAL_FAILURE(e2e::NewCareerToQualifying(game));
  Frame f;
  ASSERT_NO_FATAL_FAILURE(EndFromEscapeMenu(game, "qualifying-escape"));
  ASSERT_TRUE(game.WaitFrame("prerace-grid", e2e::PreRaceShown, &f)) << game.LogTail();

  // The race, ended at once: the results, then the standings.
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitLog("Race running", e2e::kWaitS, 2)) << game.LogTail();
  ASSERT_NO_FATAL_FAILURE(EndFromEscapeMenu(game, "race-escape"));
  ASSERT_TRUE(game.WaitFrame("results", e2e::ResultsShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitLog("Career event 1 booked")) << game.LogTail();
  ASSERT_TRUE(game.WaitFrame(
      "standings", [](const Frame& fr) { return fr.Share(130, 380, 900, 540, e2e::IsBlack) > 0.6; }, &f))
      << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));  // no cheque after a DNF

  // Save, leave without a question, exit.
  ASSERT_TRUE(game.WaitFrame(
      "career-menu", [](const Frame& fr) { return fr.Share(800, 540, 1000, 600, e2e::IsButton) > 0.5; }, &f))
      << game.LogTail();
  ASSERT_TRUE(game.Click(SAVE_X, SAVE_Y));
  ASSERT_TRUE(game.WaitLog("Career saved in slot 0")) << game.LogTail();
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("chooser-again", ChooserShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-again", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
  std::string save = game.root() + "/Config/career/career0.dat";
  ASSERT_TRUE(fs::exists(save)) << game.LogTail();
  EXPECT_EQ(fs::file_size(save), 1668u);

  // A second start loads the saved career: week 2.
  e2e::Game again(x_, "career-load");
  fs::create_directories(again.root() + "/Config/career");
  fs::copy_file(save, again.root() + "/Config/career/career0.dat");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(again, {}));
  ASSERT_TRUE(again.Key("c"));
  ASSERT_TRUE(again.WaitFrame("chooser", ChooserShown, &f)) << again.Log();
  ASSERT_TRUE(again.Click(CAREER_CREATE_X, CAREER_CREATE_Y));  // Load
  EXPECT_TRUE(again.WaitLog("Career of slot 0 loaded: class 0, season 1, week 2")) << again.Log();
}

}  // namespace
