// The race screen as a player meets it: the mirrored chase camera on the
// grid, and the escape menu driven by the mouse (the pointer selects, a click
// chooses), and the pre-race grid's names and information, each checked
// over consecutive presented frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "crawler.h"
#include "hud.h"
#include "screens.h"
#include "testutil.h"

namespace {

using e2e::Frame;

using e2e::ExpectFramesInARow;

// The escape menu's button i (of three) in window pixels, on a 640 x 480 race.
struct Box {
  int x1, y1, x2, y2;
};
Box Button(const Frame& f, int i) {
  auto x = [&](int v) { return v * f.width / 640; };
  auto y = [&](int v) { return v * f.height / 480; };
  return {x(320 - 101), y(240 - 68 + 60 * i), x(320 + 105), y(240 - 45 + 60 * i)};
}
// The chosen button's text is yellow, the others' not.
bool Chosen(const Frame& f, int i) {
  for (int k = 0; k < 3; k++) {
    Box b = Button(f, k);
    bool yellow = f.Share(b.x1, b.y1, b.x2, b.y2, e2e::IsYellow) > 0.01;
    if (yellow != (k == i)) return false;
  }
  return true;
}

using RaceScreen = e2e::Screen;

TEST_F(RaceScreen, MirroredChaseOnTheGridAndTheEscapeMenuByMouse) {
  e2e::Game game(x_, "racescreen");
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, {}));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));

  // F8, the chase camera mirrored in front of the car: sky over the far
  // end of the straight, road under the camera, whatever camera came before.
  for (const char* before : {"F1", "F6"}) {
    ASSERT_TRUE(game.Key(before));
    ASSERT_TRUE(game.Key("F8"));
    ExpectFramesInARow(
        game, std::string("mirrored-after-") + before,
        [](const Frame& d) {
          return d.Share(380, 110, 830, 150, e2e::IsSky) > 0.4 && d.Share(300, 668, 720, 768, e2e::IsRoad) > 0.5;
        },
        "the mirrored chase camera does not look down at the car from above the road");
  }

  ASSERT_TRUE(game.Key("Escape"));
  Frame f;
  ASSERT_TRUE(game.WaitFrame("escape", e2e::EscapeMenuShown, &f)) << game.LogTail();
  // The pointer over End Race selects it.
  Box end = Button(f, 2);
  int cx = (end.x1 + end.x2) / 2, cy = (end.y1 + end.y2) / 2;
  ASSERT_TRUE(game.MouseMoveTo(cx, cy));
  ExpectFramesInARow(
      game, "escape-pointed", [](const Frame& d) { return Chosen(d, 2); },
      "the pointer over End Race does not select it");
  // A click on it ends the race.
  ASSERT_TRUE(game.Click(cx, cy));
  ASSERT_TRUE(game.WaitFrame("results", e2e::ResultsShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitLog("Race ended")) << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("prerace-again", e2e::PreRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("single-again", e2e::SingleRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-again", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

// The pre-race grid over consecutive frames: the cars turn, but every
// driver's name stays as it is (no car turns over a name), and the race
// information is clear of the title's rule.
TEST_F(RaceScreen, PreRaceGridNamesStillAndInformationOffTheRule) {
  e2e::Game game(x_, "prerace");
  std::string dump = game.root() + "/widgets.txt";
  e2e::GameOptions o;
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  Frame f;
  ASSERT_TRUE(game.Click(e2e::SINGLE_RACE_X, e2e::SINGLE_RACE_Y));
  ASSERT_TRUE(game.WaitFrame("single", e2e::SingleRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitFrame("grid", e2e::PreRaceShown, &f)) << game.LogTail();
  // Each view's name, where the dump has it (the second of its texts).
  e2e::UiDump d;
  std::vector<e2e::DrawnText> names;
  ASSERT_TRUE(ztest::WaitFor(
      [&] {
        if (!e2e::ReadUiDump(dump, &d) || d.window != "prerace") return false;
        names.clear();
        for (const auto& w : d.widgets)
          if (w.visible && w.kind == "Control:PreRaceCarView" && w.drawn.size() >= 2) names.push_back(w.drawn[1]);
        return !names.empty();
      },
      60))
      << ztest::ReadFile(dump);
  std::vector<Frame> frames(6);
  for (size_t i = 0; i < frames.size(); ++i) ASSERT_TRUE(game.Capture("grid-" + std::to_string(i), &frames[i]));
  auto x = [&](int v) { return v * f.width / d.screen_w; };
  auto y = [&](int v) { return v * f.height / d.screen_h; };
  for (size_t n = 0; n < names.size(); ++n) {
    const e2e::DrawnText& t = names[n];
    // One page pixel in: the window's picture is scaled, its pixels at the
    // box's edges take some of the model's next to it.
    int x1 = x(t.x1 + 1), x2 = x(t.x2 - 1), y1 = y(t.y1 + 1), y2 = y(t.y2 - 1);
    for (size_t i = 1; i < frames.size(); ++i) {
      int differ = 0;
      for (int py = y1; py < y2; ++py)
        for (int px = x1; px < x2; ++px) differ += frames[i].at(px, py) != frames[0].at(px, py);
      EXPECT_EQ(differ, 0) << "car " << n + 1 << "'s name (" << t.text << ") changes between frame 0 and frame " << i;
    }
  }
  // The rule under the title: the rows of the page's yellow line across the
  // screen hold no white text.
  auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
  auto gold = [](int r, int g, int b) { return r > 140 && g > 100 && b < 110 && r > b + 60; };
  int rule_rows = 0;
  for (const Frame& fr : frames)
    for (int py = y(30); py < y(60); ++py) {
      if (fr.Share(fr.width / 2, py, fr.width, py + 1, gold) < 0.5) continue;
      rule_rows++;
      EXPECT_EQ(fr.Share(0, py, fr.width, py + 1, white), 0.0) << "text on the title's rule at row " << py;
    }
  EXPECT_GT(rule_rows, 0) << "no title rule found";
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("single-again", e2e::SingleRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-again", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

// A full field of 16 cars ended at once: the results list every car, each
// row whole inside the list, the player's own row among them and shown in
// its colour frame after frame.
TEST_F(RaceScreen, ResultsOfAFullFieldShowEveryRow) {
  e2e::Game game(x_, "fullfield");
  std::string dump = game.root() + "/widgets.txt";
  e2e::GameOptions o = e2e::CapturingOptions(game, "results", 4);
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  std::filesystem::create_directories(game.root() + "/Config");
  std::ofstream(game.root() + "/Config/options.cfg") << "version 1\n[GAME]\nfield 1\nai_car_count 15\n";
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  ASSERT_NO_FATAL_FAILURE(e2e::MenuToRace(game));
  ASSERT_TRUE(game.WaitLog("Race started on dundas with 16 cars")) << game.LogTail();
  Frame f;
  ASSERT_NO_FATAL_FAILURE(e2e::EscapeMenuChoice(game, 2));
  e2e::UiDump d;
  const e2e::DumpWidget* list = nullptr;
  auto rows = [&](const e2e::UiDump& u, std::vector<e2e::DrawnText>* out) {
    list = nullptr;
    for (const auto& w : u.widgets)
      if (w.visible && w.kind == "Control:Standings") list = &w;
    if (!list) return false;
    // The first column's texts under the heading "Driver".
    out->clear();
    int heading = -1;
    for (const auto& t : list->drawn) {
      if (t.text == "Driver" && heading < 0)
        heading = t.y2;
      else if (heading >= 0 && t.y1 >= heading && t.x1 < list->x1 + 40)
        out->push_back(t);
    }
    return !out->empty();
  };
  std::vector<e2e::DrawnText> names;
  ASSERT_TRUE(ztest::WaitFor([&] { return e2e::ReadUiDump(dump, &d) && d.window == "results" && rows(d, &names); }, 60))
      << game.LogTail();
  EXPECT_EQ(names.size(), 16u) << "rows listed";
  const e2e::DrawnText* player = nullptr;
  for (size_t i = 0; i < names.size(); i++) {
    const auto& t = names[i];
    EXPECT_TRUE(t.Whole()) << "row " << i + 1 << " (\"" << t.text << "\" at " << t.y1 << "-" << t.y2
                           << ") outside the list's clip " << t.clip_y1 << "-" << t.clip_y2;
    // The boxes hold the font's whole ascent and descent; the letters of
    // rows two pixels closer than that are still apart.
    if (i > 0) {
      EXPECT_GE(t.y1, names[i - 1].y2 - 2) << "row " << i + 1 << " runs into the row above";
    }
    if (t.text == "Driver") player = &t;
  }
  ASSERT_TRUE(player) << "the player's row is not listed";
  std::vector<Frame> frames;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "results", 4, &frames, 0, [&] { game.MouseMoveTo(1020, 760); }));
  for (size_t i = 0; i < frames.size(); i++)
    EXPECT_GT(frames[i].Share(player->x1, player->y1, player->x2, player->y2, e2e::IsYellow), 0.05)
        << "frame " << i << ": the player's row is not shown";
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitLog("Race ended")) << game.LogTail();
}

// A field of 9, the player starting last: the pre-race grid shows every
// place with its number clear of the turning cars, and after a Restart the
// countdown shows the player's place on the grid, the frame rate measured.
TEST_F(RaceScreen, NineCarFieldOnTheGridAndAfterARestart) {
  e2e::Game game(x_, "ninecars");
  std::string dump = game.root() + "/widgets.txt";
  e2e::GameOptions o = e2e::CapturingOptions(game, "nine", 4);
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  std::filesystem::create_directories(game.root() + "/Config");
  std::ofstream(game.root() + "/Config/options.cfg") << "version 1\n[GAME]\nfield 1\nai_car_count 8\nrace_type 0\n";
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  Frame f;
  ASSERT_TRUE(game.Click(e2e::SINGLE_RACE_X, e2e::SINGLE_RACE_Y));
  e2e::UiDump d;
  // The sprint's one lap in the singular.
  ASSERT_TRUE(ztest::WaitFor([&] { return e2e::ReadUiDump(dump, &d) && d.window == "single_race"; }, 60));
  bool one_lap = false;
  for (const auto& w : d.widgets) {
    EXPECT_NE(w.text, "1 laps") << "the sprint's laps";
    one_lap |= w.visible && w.text == "1 lap";
  }
  EXPECT_TRUE(one_lap) << ztest::ReadFile(dump);
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  int taken = 0;
  std::vector<const e2e::DumpWidget*> views;
  ASSERT_TRUE(ztest::WaitFor(
      [&] {
        if (!e2e::ReadUiDump(dump, &d) || d.window != "prerace") return false;
        views.clear();
        for (const auto& w : d.widgets)
          if (w.visible && w.kind == "Control:PreRaceCarView" && !w.drawn.empty()) views.push_back(&w);
        return views.size() >= 8;
      },
      60))
      << ztest::ReadFile(dump);
  std::vector<Frame> grid;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "nine", 4, &grid, taken));
  taken += 4;
  std::set<std::string> numbers;
  for (const auto* v : views) {
    const e2e::DrawnText& number = v->drawn.front();
    numbers.insert(number.text);
    // The cars turn; the numbers stay as they are.
    for (size_t i = 1; i < grid.size(); i++)
      EXPECT_EQ(e2e::BoxPixels(grid[i], number), e2e::BoxPixels(grid[0], number))
          << "place " << number.text << "'s number changes between frame 0 and frame " << i;
  }
  EXPECT_EQ(numbers, (std::set<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9"})) << "the grid's places";

  // From aside: the button came up under the pointer of the last click.
  ASSERT_TRUE(game.MouseMoveTo(e2e::RACE_X - 40, e2e::RACE_Y - 40));
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitLog("Race started on dundas with ")) << game.LogTail();  // and a ghost
  auto race_hud = [&](const std::function<bool(const e2e::UiDump&)>& ok, int timeout_s) {
    return ztest::WaitFor([&] { return e2e::ReadUiDump(dump, &d) && d.window == "none" && ok(d); }, timeout_s);
  };
  ASSERT_TRUE(race_hud([](const e2e::UiDump& u) { return e2e::HudValue(u, "POS") == "9/9"; }, 60))
      << "the countdown does not show the player's place\n"
      << ztest::ReadFile(dump);
  // The frame rate once measured through the countdown (never a made-up 0).
  bool fps = false;
  ASSERT_TRUE(race_hud(
      [&](const e2e::UiDump& u) {
        for (const auto& t : u.hud) {
          EXPECT_NE(t.text, " 0.0 FPS") << "the frame rate during the countdown";
          fps |= t.text.find(" FPS") != std::string::npos;
        }
        return e2e::HudCountdown(u) == "1";
      },
      30))
      << ztest::ReadFile(dump);
  EXPECT_TRUE(fps) << "no frame rate during the countdown";
  ASSERT_TRUE(game.WaitLog("Race running")) << game.LogTail();
  ASSERT_TRUE(game.Key("Escape"));
  ASSERT_TRUE(game.WaitFrame("escape", e2e::EscapeMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Key("Down"));
  ASSERT_TRUE(game.Key("Return"));
  // The restarted countdown shows the place on the grid again.
  ASSERT_TRUE(race_hud([](const e2e::UiDump& u) { return e2e::HudCountdown(u) == "3"; }, 30))
      << "no countdown after the restart\n"
      << ztest::ReadFile(dump);
  EXPECT_EQ(e2e::HudValue(d, "POS"), "9/9");
  ASSERT_TRUE(race_hud([&](const e2e::UiDump& u) { return e2e::HudCountdown(u) == "1"; }, 30)) << ztest::ReadFile(dump);
  const e2e::DrawnText* pos = e2e::HudAfter(d, "POS");
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->text, "9/9");
  std::vector<Frame> frames;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "nine", 4, &frames, taken));
  for (size_t i = 0; i < frames.size(); i++) {
    EXPECT_GT(frames[i].Share(pos->x1, pos->y1, pos->x2, pos->y2, e2e::IsWhite), 0.0) << "frame " << i;
    EXPECT_EQ(e2e::BoxPixels(frames[i], *pos), e2e::BoxPixels(frames[0], *pos)) << "frame " << i;
  }
  ASSERT_NO_FATAL_FAILURE(e2e::EndRaceAndExit(game));
}

}  // namespace
