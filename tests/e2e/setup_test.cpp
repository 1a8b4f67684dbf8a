// Damaged setups met from the main menu: Race! on the single race screen
// tells the player (in every presented frame) that the race runs on the
// car's default setup, and the race then runs; a damaged setup set is told
// when the garage opens.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "crawler.h"
#include "messages.h"
#include "physics/carfile.h"
#include "screens.h"

namespace {

using e2e::Frame;
using SetupScreens = e2e::Screen;

// Starts the game with frame capture and the widget dump, goes to the single
// race screen and presses Race!.
void StartAndPressRace(e2e::Game& game, const std::string& prefix, int frames, const std::string& dump) {
  e2e::GameOptions o = e2e::CapturingOptions(game, prefix, frames);
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  Frame f;
  ASSERT_TRUE(game.Click(e2e::SINGLE_RACE_X, e2e::SINGLE_RACE_Y));
  ASSERT_TRUE(game.WaitFrame("single", e2e::SingleRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
}

// Starts a game whose setup of the default car on the default track is `s`,
// goes to the single race screen and presses Race!: the message must stand
// on the screen and the file be kept as ".bad".
void RaceOnDamagedSetup(e2e::Game& game, const CarSetup& s) {
  constexpr int kFrames = 6;
  const std::string csu = game.root() + "/Config/setups/zorvo_dundas.csu";
  std::filesystem::create_directories(game.root() + "/Config/setups");
  const std::string bytes((const char*)&s, sizeof s);
  ztest::WriteFile(csu, bytes);

  const std::string dump = game.root() + "/widgets.txt";
  ASSERT_NO_FATAL_FAILURE(StartAndPressRace(game, "told", kFrames, dump));
  ASSERT_TRUE(game.WaitLog("The damaged setup file is kept as")) << game.LogTail();

  e2e::UiDump d;
  const e2e::DumpWidget* label = nullptr;
  ASSERT_TRUE(e2e::WaitMessage(dump, "could not be read", &d, &label)) << "no message (window " << d.window << ")\n"
                                                                       << game.LogTail();
  // The dump keeps a text's first 120 characters.
  EXPECT_NE(label->text.find("default setup"), std::string::npos) << label->text;
  EXPECT_EQ(ztest::ReadFile(csu + ".bad"), bytes);
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectMessageShown(game, d, *label, "told", kFrames));
}

TEST_F(SetupScreens, ADamagedSetupIsSaidOnTheScreenAndTheRaceRunsOnTheDefaults) {
  e2e::Game game(x_, "damaged_setup");
  // The player's setup of the default car on the default track, its wheel
  // lock one that no race takes.
  CarSetup s;
  CarFileGenericSetup(&s);
  s.wheel_lock = 9.88542e-30f;
  ASSERT_NO_FATAL_FAILURE(RaceOnDamagedSetup(game, s));
  Frame f;

  // OK: the pre-race screen, and the race runs (on the car's default setup).
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(game.WaitFrame("prerace", e2e::PreRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitLog("Race running")) << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("race", e2e::RaceShown, &f)) << game.LogTail();
  EXPECT_EQ(game.Log().find("Single race refused"), std::string::npos) << game.LogTail();
}

// A setup whose version word is damaged is refused as any other damage.
TEST_F(SetupScreens, ASetupOfAnotherVersionIsSaidOnTheScreen) {
  e2e::Game game(x_, "setup_version");
  CarSetup s;
  CarFileGenericSetup(&s);
  s.version ^= 0x00100000;
  ASSERT_NO_FATAL_FAILURE(RaceOnDamagedSetup(game, s));
  ASSERT_TRUE(game.Key("Return"));
  Frame f;
  ASSERT_TRUE(game.WaitFrame("prerace", e2e::PreRaceShown, &f)) << game.LogTail();
  EXPECT_EQ(game.Log().find("continuing"), std::string::npos) << game.LogTail();
}

// A setup set of the track with a damaged version word: the garage says so
// over itself when it opens and keeps the file as ".bad"; leaving writes a
// whole set of defaults and leaves the copy.
TEST_F(SetupScreens, ADamagedSetupSetIsSaidWhenTheGarageOpens) {
  constexpr int kFrames = 4;
  e2e::Game game(x_, "damaged_set");
  std::string bytes(1708, '\0');
  const int32_t words[3] = {1 ^ 0x4000, 1708, 0};
  memcpy(&bytes[0], words, sizeof words);
  const std::string set = game.root() + "/Config/setups/dundas.set";
  std::filesystem::create_directories(game.root() + "/Config/setups");
  ztest::WriteFile(set, bytes);

  const std::string dump = game.root() + "/widgets.txt";
  ASSERT_NO_FATAL_FAILURE(StartAndPressRace(game, "set", kFrames, dump));
  Frame f;
  ASSERT_TRUE(game.WaitFrame("prerace", e2e::PreRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Key("g"));
  e2e::UiDump d;
  const e2e::DumpWidget* label = nullptr;
  ASSERT_TRUE(e2e::WaitMessage(dump, "stored setups for this track", &d, &label))
      << "no message (window " << d.window << ")\n"
      << game.LogTail();
  ASSERT_GE(d.depth(), 2);
  EXPECT_EQ(d.stack[size_t(d.depth() - 2)], "garage") << "not over the garage";
  EXPECT_EQ(ztest::ReadFile(set + ".bad"), bytes);
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectMessageShown(game, d, *label, "set", kFrames));

  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(ztest::WaitFor([&] { return e2e::ReadUiDump(dump, &d) && d.window == "garage"; }, e2e::kWaitS))
      << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("prerace-again", e2e::PreRaceShown, &f)) << game.LogTail();
  const std::string written = ztest::ReadFile(set);
  ASSERT_EQ(written.size(), 1708u);
  int32_t version = 0;
  memcpy(&version, written.data(), 4);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(ztest::ReadFile(set + ".bad"), bytes);
}

}  // namespace
