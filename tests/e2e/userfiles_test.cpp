// User files met by the real game: a pipe where a user file belongs never
// holds the game up, a ghost type no race takes in the options file does not
// stop a race, and a damaged ghost lap is said on the race's start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "messages.h"
#include "screens.h"
#include "special_files.h"

namespace {

using e2e::Frame;
using UserFiles = e2e::Screen;

void WriteOptions(e2e::Game& game, const std::string& text) {
  std::filesystem::create_directories(game.root() + "/Config");
  std::ofstream(game.root() + "/Config/options.cfg") << text;
}

// A pipe at the options file: the main menu comes (the pipe taken for a
// damaged options file that cannot be kept) and the game ends cleanly,
// the pipe left as it is.
TEST_F(UserFiles, APipeAtTheOptionsFileDoesNotHoldTheGame) {
  e2e::Game game(x_, "fifo_options");
  const std::string cfg = game.root() + "/Config/options.cfg";
  ASSERT_TRUE(ztest::PlaceSpecial(cfg, ztest::Special::Fifo));
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  EXPECT_NE(game.Log().find("Can't keep the damaged options file"), std::string::npos) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
  EXPECT_TRUE(ztest::SpecialIntact(cfg, ztest::Special::Fifo));
}

// A pipe at the track's score file: Race! loads and runs the race, which
// ends and comes back through its results; the pipe is left as it is.
TEST_F(UserFiles, APipeAtTheScoreFileDoesNotHoldTheRace) {
  e2e::Game game(x_, "fifo_scores");
  const std::string sco = game.root() + "/Config/dundas.sco";
  ASSERT_TRUE(ztest::PlaceSpecial(sco, ztest::Special::Fifo));
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));
  EXPECT_NE(game.Log().find("Can't keep the old score file"), std::string::npos) << game.LogTail();
  ASSERT_NO_FATAL_FAILURE(e2e::EndRaceAndExit(game));
  EXPECT_TRUE(ztest::SpecialIntact(sco, ztest::Special::Fifo));
}

// A ghost type no race takes (the custom one, 4), for the pack and for the
// ghost opponent: the race runs, and the type written back is one a race takes.
TEST_F(UserFiles, AGhostTypeNoRaceTakesInTheOptionsFileStillRaces) {
  struct Case {
    const char* what;
    const char* global;
    const char* written;
  } cases[] = {
      {"pack", "opponent 0\nmgc_type 4\n", "mgc_type 1"},
      {"ghost", "opponent 2\nsgc_type 4\n", "sgc_type 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::Game game(x_, std::string("ghost_type_") + c.what);
    WriteOptions(game, std::string("version 1\n[GLOBAL]\n") + c.global);
    ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
    ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));
    Frame f;
    ASSERT_TRUE(game.WaitFrame("racing", e2e::RaceShown, &f)) << game.LogTail();
    EXPECT_EQ(game.Log().find("Panic"), std::string::npos) << game.LogTail();
    EXPECT_NE(ztest::ReadFile(game.root() + "/Config/options.cfg").find(c.written), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(e2e::EndRaceAndExit(game));
  }
}

// The player's ghost lap of the track is damaged: Race! on the pre-race
// screen says so (in every presented frame) before the race loads, the file
// is kept as ".bad", and after OK the race runs.
TEST_F(UserFiles, ADamagedGhostLapIsSaidOnTheRacesStart) {
  constexpr int kFrames = 6;
  e2e::Game game(x_, "damaged_ghost");
  WriteOptions(game, "version 1\n[GAME]\nrealism 1\nis_reversed no\n[GLOBAL]\nopponent 0\nmgc_type 1\n");
  const std::string gcf = game.root() + "/Config/ghostcar/dunizorv.gcf";
  std::filesystem::create_directories(game.root() + "/Config/ghostcar");
  const std::string junk(700, 'j');
  ztest::WriteFile(gcf, junk);

  const std::string dump = game.root() + "/widgets.txt";
  e2e::GameOptions o = e2e::CapturingOptions(game, "told", kFrames);
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToPreRace(game));
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitLog("The damaged ghost file is kept as")) << game.LogTail();

  e2e::UiDump d;
  const e2e::DumpWidget* label = nullptr;
  ASSERT_TRUE(e2e::WaitMessage(dump, "ghost lap", &d, &label)) << "no message (window " << d.window << ")\n"
                                                               << game.LogTail();
  EXPECT_EQ(ztest::ReadFile(gcf + ".bad"), junk);
  EXPECT_FALSE(std::filesystem::exists(gcf));
  EXPECT_EQ(game.Log().find("Race started on"), std::string::npos) << "the race went on under the message";
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectMessageShown(game, d, *label, "told", kFrames));

  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(game.WaitLog("Race running")) << game.LogTail();
  Frame f;
  ASSERT_TRUE(game.WaitFrame("race", e2e::RaceShown, &f)) << game.LogTail();
}

}  // namespace
