// A damaged user setup met from the main menu: Race! on the single race
// screen tells the player (in every presented frame) that the race runs on
// the car's default setup, and the race then runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "crawler.h"
#include "physics/carfile.h"
#include "screens.h"

namespace {

using e2e::Frame;
using SetupScreens = e2e::Screen;

bool WaitDialog(const std::string& dump, const std::string& text, e2e::UiDump* d, const e2e::DumpWidget** label) {
  for (int i = 0; i < 90 * 20; i++) {
    if (e2e::ReadUiDump(dump, d) && d->window == "dialog")
      for (const e2e::DumpWidget& w : d->widgets)
        if (w.kind == "Label" && w.visible && w.text.find(text) != std::string::npos && !w.drawn.empty()) {
          *label = &w;
          return true;
        }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}


TEST_F(SetupScreens, ADamagedSetupIsSaidOnTheScreenAndTheRaceRunsOnTheDefaults) {
  constexpr int kFrames = 6;
  e2e::Game game(x_, "damaged_setup");
  // The player's setup of the default car on the default track, its wheel
  // lock one that no race takes.
  CarSetup s;
  CarFileGenericSetup(&s);
  s.wheel_lock = 9.88542e-30f;
  const std::string csu = game.root() + "/Config/setups/zorvo_dundas.csu";
  std::filesystem::create_directories(game.root() + "/Config/setups");
  const std::string bytes((const char*)&s, sizeof s);
  ztest::WriteFile(csu, bytes);

  e2e::GameOptions o = e2e::CapturingOptions(game, "told", kFrames);
  const std::string dump = game.root() + "/widgets.txt";
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  Frame f;
  ASSERT_TRUE(game.Click(e2e::SINGLE_RACE_X, e2e::SINGLE_RACE_Y));
  ASSERT_TRUE(game.WaitFrame("single", e2e::SingleRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitLog("The damaged setup file is kept as")) << game.LogTail();

  e2e::UiDump d;
  const e2e::DumpWidget* label = nullptr;
  ASSERT_TRUE(WaitDialog(dump, "could not be read", &d, &label)) << "no message (window " << d.window << ")\n"
                                                                  << game.LogTail();
  // The dump keeps a text's first 120 characters.
  EXPECT_NE(label->text.find("default setup"), std::string::npos) << label->text;
  for (const e2e::DrawnText& t : label->drawn) EXPECT_TRUE(t.Whole()) << "cut off: " << t.text;
  EXPECT_EQ(ztest::ReadFile(csu + ".bad"), bytes);

  // The message stands in consecutive presented frames: ink on its first
  // and on its last line.
  std::vector<Frame> frames;
  int side = 0;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "told", kFrames, &frames, 0,
                                          [&] { game.MouseMoveTo(600 + 40 * (side ^= 1), 700); }));
  const e2e::DrawnText& first = label->drawn.front();
  const e2e::DrawnText& last = label->drawn.back();
  for (int i = 0; i < kFrames; i++) {
    const Frame& fr = frames[i];
    auto x = [&](int v) { return (d.win_x + v) * fr.width / d.screen_w; };
    auto y = [&](int v) { return (d.win_y + v) * fr.height / d.screen_h; };
    EXPECT_GT(e2e::InkShare(fr, x(first.x1), y(first.y1), x(first.x2), y(first.y2)), 0.03) << "frame " << i;
    EXPECT_GT(e2e::InkShare(fr, x(last.x1), y(last.y1), x(last.x2), y(last.y2)), 0.03) << "frame " << i;
  }

  // OK: the pre-race screen, and the race runs (on the car's default setup).
  ASSERT_TRUE(game.Key("Return"));
  ASSERT_TRUE(game.WaitFrame("prerace", e2e::PreRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitLog("Race running")) << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("race", e2e::RaceShown, &f)) << game.LogTail();
  EXPECT_EQ(game.Log().find("Single race refused"), std::string::npos) << game.LogTail();
}

}  // namespace
