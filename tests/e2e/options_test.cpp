// The options screen played with the mouse: values changed on two pages are
// in the user folder's "options.cfg", the screen's own at once when it is
// left, the mixer's effects volume once the game has ended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "messages.h"
#include "screens.h"

namespace {

using e2e::Frame;

constexpr int SOUND_TAB_X = 389, AIDS_TAB_X = 836, TAB_Y = 166;
constexpr int AUTO_GEARS_X = 92, AUTO_GEARS_Y = 249;
constexpr int EFFECTS_DOWN_X = 222, EFFECTS_Y = 255;

bool IsRed(int r, int g, int b) { return r > 180 && g < 60 && b < 60; }
bool TabChosen(const Frame& f, int x) {
  return f.Share(x - 100, 150, x + 100, 180, e2e::IsWhite) > 0.5 && f.Share(0, 200, 700, 330, e2e::IsNightSky) > 0.5;
}
double EffectsBar(const Frame& f) { return f.Share(245, 248, 408, 262, IsRed); }
bool AutoGearsTicked(const Frame& f) {
  return f.Share(AUTO_GEARS_X - 8, AUTO_GEARS_Y - 8, AUTO_GEARS_X + 8, AUTO_GEARS_Y + 8, e2e::IsYellow) > 0.1;
}

// The value of a key in one [section] of an options file, or "".
std::string Value(const std::string& cfg, const std::string& section, const std::string& key) {
  size_t at = cfg.find("[" + section + "]");
  if (at == std::string::npos) return "";
  size_t end = cfg.find("\n[", at + 1);
  size_t line = cfg.find("\n" + key + " ", at);
  if (line == std::string::npos || line > end) return "";
  line += key.size() + 2;
  return cfg.substr(line, cfg.find_first_of("\r\n", line) - line);
}

using Options = e2e::Screen;

TEST_F(Options, ChangedValuesReachTheOptionsFile) {
  e2e::Game game(x_, "options");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  Frame f;
  ASSERT_TRUE(game.Click(e2e::OPTIONS_X, e2e::OPTIONS_Y));
  ASSERT_TRUE(game.WaitFrame(
      "sound", [](const Frame& d) { return TabChosen(d, SOUND_TAB_X); }, &f))
      << game.LogTail();
  double full = EffectsBar(f);
  ASSERT_GT(full, 0.3);
  for (int i = 0; i < 3; i++) ASSERT_TRUE(game.Click(EFFECTS_DOWN_X, EFFECTS_Y));
  ASSERT_TRUE(game.WaitFrame(
      "quieter", [&](const Frame& d) { return EffectsBar(d) < full * 0.85; }, &f))
      << "the effects volume did not go down";

  ASSERT_TRUE(game.Click(AIDS_TAB_X, TAB_Y));
  ASSERT_TRUE(game.WaitFrame(
      "aids", [](const Frame& d) { return TabChosen(d, AIDS_TAB_X) && AutoGearsTicked(d); }, &f))
      << game.LogTail();
  ASSERT_TRUE(game.Click(AUTO_GEARS_X, AUTO_GEARS_Y));
  ASSERT_TRUE(game.WaitFrame(
      "manual", [](const Frame& d) { return !AutoGearsTicked(d); }, &f))
      << "the automatic gears box stayed ticked";

  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-again", e2e::MainMenuShown, &f)) << game.LogTail();
  std::string cfg_path = game.root() + "/Config/options.cfg";
  EXPECT_TRUE(ztest::WaitFor([&] { return Value(ztest::ReadFile(cfg_path), "CONTROL", "auto_shifting") == "no"; }))
      << ztest::ReadFile(cfg_path);

  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
  std::string cfg = ztest::ReadFile(cfg_path);
  EXPECT_EQ(Value(cfg, "CONTROL", "auto_shifting"), "no") << cfg;
  EXPECT_NEAR(atof(Value(cfg, "SOUND", "effects_volume").c_str()), 0.7, 0.01) << cfg;
}

// An options file that cannot be written: Back says so over the screen, in
// consecutive frames, and OK goes on to the main menu.
TEST_F(Options, AnOptionsFileThatCannotBeWrittenIsSaid) {
  constexpr int kFrames = 4;
  e2e::Game game(x_, "options-unsaved");
  e2e::GameOptions o = e2e::CapturingOptions(game, "told", kFrames);
  const std::string dump = game.root() + "/widgets.txt";
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  // A folder where the file goes: no file can be renamed into its place.
  const std::string cfg = game.root() + "/Config/options.cfg";
  std::filesystem::remove(cfg);
  ASSERT_TRUE(std::filesystem::create_directory(cfg));
  Frame f;
  ASSERT_TRUE(game.Click(e2e::OPTIONS_X, e2e::OPTIONS_Y));
  ASSERT_TRUE(game.WaitFrame(
      "sound", [](const Frame& d) { return TabChosen(d, SOUND_TAB_X); }, &f))
      << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  e2e::UiDump d;
  const e2e::DumpWidget* label = nullptr;
  ASSERT_TRUE(e2e::WaitMessage(dump, "options could not be saved", &d, &label))
      << "no message (window " << d.window << ")\n"
      << game.LogTail();
  ASSERT_GE(d.depth(), 2);
  EXPECT_EQ(d.stack[size_t(d.depth() - 2)], "options") << "not over the options";
  ASSERT_NO_FATAL_FAILURE(e2e::ExpectMessageShown(game, d, *label, "told", kFrames));
  EXPECT_TRUE(game.WaitLog("Couldn't make options file")) << game.LogTail();
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(game.WaitFrame("menu-again", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

}  // namespace
