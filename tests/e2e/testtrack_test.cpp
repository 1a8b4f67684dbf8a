// The test track through the real game: the single race's track chooser
// steps from the last circuit to it, shows it without a difficulty, offers
// its events instead of the race types, and the chosen event runs on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "crawler.h"
#include "dump_wait.h"
#include "hud.h"
#include "screens.h"
#include "testutil.h"

namespace {

using e2e::DumpWidget;
using e2e::Frame;
using e2e::HudValue;
using e2e::UiDump;

bool WaitDump(e2e::Game&, const std::string& path, const std::function<bool(const UiDump&)>& ok, UiDump* out,
              int timeout_s = 60) {
  return e2e::WaitDump(path, ok, out, timeout_s);
}

const DumpWidget* Find(const UiDump& d, const std::function<bool(const DumpWidget&)>& match) {
  return e2e::FindWidget(d, match);
}

// The texts the track preview drew last.
std::vector<std::string> PreviewTexts(const UiDump& d) {
  std::vector<std::string> texts;
  if (const DumpWidget* v = Find(d, [](const DumpWidget& w) { return w.kind == "Control:TrackView"; }))
    for (const auto& t : v->drawn) texts.push_back(t.text);
  return texts;
}

// The test track's race: the car stands under the start gantry, whose beams
// and banner cover the band of sky a circuit's start shows once the car has
// settled; the sky between the lower beam and the horizon is in sight both
// while the car is held up at the start and after it has come down.
bool StripShown(const Frame& f) { return f.Share(0, 360, 1024, 420, e2e::IsSky) > 0.4; }

using TestTrack = e2e::Screen;

TEST_F(TestTrack, ChosenAfterTheCircuitsItRunsTheChosenEvent) {
  e2e::Game game(x_, "testtrack");
  std::string dump = game.root() + "/widgets.txt";
  e2e::GameOptions o = e2e::CapturingOptions(game, "chooser", 4);
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  ASSERT_TRUE(game.Click(e2e::SINGLE_RACE_X, e2e::SINGLE_RACE_Y));
  UiDump d;
  ASSERT_TRUE(WaitDump(
      game, dump, [](const UiDump& u) { return u.window == "single_race" && !PreviewTexts(u).empty(); }, &d))
      << game.LogTail();
  // A new player starts on the first track of the table; the test track is
  // three steps on, after the last circuit.
  ASSERT_EQ(PreviewTexts(d).back(), "Dundas Park");
  EXPECT_EQ(PreviewTexts(d).size(), 2u) << "a circuit shows its difficulty";
  for (const char* title : {"Nfield Mountain", "Kenyon Woods", "Test Track"}) {
    // The next button under the track preview (the car's paint has one too).
    const DumpWidget* view = Find(d, [](const DumpWidget& w) { return w.kind == "Control:TrackView"; });
    ASSERT_TRUE(view);
    const DumpWidget* next = Find(d, [&](const DumpWidget& w) {
      return w.kind == "StampButton" && w.id == 2 && w.x1 > view->x1 && w.x1 < view->x2 && w.y1 >= view->y2;
    });
    ASSERT_TRUE(next) << "no next button";
    ASSERT_TRUE(ClickWidget(game, d, *next));
    ASSERT_TRUE(WaitDump(
        game, dump,
        [&](const UiDump& u) {
          auto t = PreviewTexts(u);
          return !t.empty() && t.back() == title;
        },
        &d, 30))
        << "the chooser did not step to " << title << " with a click on (" << next->x1 << "," << next->y1 << ")-("
        << next->x2 << "," << next->y2 << ")\n"
        << ztest::ReadFile(dump);
  }
  // The test track's preview has its title alone (no difficulty), and the
  // race types gave way to the test events.
  EXPECT_EQ(PreviewTexts(d), std::vector<std::string>{"Test Track"});
  auto radio = [&](const std::string& text) {
    return Find(d, [&](const DumpWidget& w) { return w.kind == "RadioButton" && w.text == text; });
  };
  // The speeds are in the language's unit ("0 to 96", "96 to 0").
  EXPECT_TRUE(Find(d, [](const DumpWidget& w) { return w.kind == "RadioButton" && w.text.rfind("0 to ", 0) == 0; }))
      << "no acceleration event";
  EXPECT_TRUE(Find(d, [](const DumpWidget& w) {
    return w.kind == "RadioButton" && w.text.find(" to 0 ") != std::string::npos;
  })) << "no braking event";
  const DumpWidget* quarter = radio("Quarter mile");
  ASSERT_TRUE(quarter) << "no quarter mile event";
  EXPECT_FALSE(radio("Short race")) << "race types shown for the test track";

  // Frame after frame the preview is the same (the car beside it turns):
  // the test track's picture, no black difficulty box in its corner.
  std::vector<Frame> frames;
  ASSERT_NO_FATAL_FAILURE(e2e::TakeFrames(game, "chooser", 4, &frames, 0, [&] { game.MouseMoveTo(1020, 760); }));
  // The game's own captures are of its page.
  ASSERT_FALSE(frames.empty());
  auto sx = [&](int v) { return v * frames[0].width / d.screen_w; };
  auto sy = [&](int v) { return v * frames[0].height / d.screen_h; };
  const DumpWidget* view = Find(d, [](const DumpWidget& w) { return w.kind == "Control:TrackView"; });
  ASSERT_TRUE(view);
  for (size_t i = 0; i < frames.size(); i++) {
    const Frame& f = frames[i];
    for (int y = sy(view->y1); y < sy(view->y2); y++)
      for (int x = sx(view->x1); x < sx(view->x2); x++)
        if (f.at(x, y) != frames[0].at(x, y)) {
          ADD_FAILURE() << "frame " << i << " shows another preview at (" << x << "," << y << ")";
          y = sy(view->y2);
          break;
        }
    EXPECT_LT(f.Share(sx(view->x2 - 40), sy(view->y2 - 12), sx(view->x2 - 4), sy(view->y2 - 2), e2e::IsBlack), 0.5)
        << "frame " << i << ": a difficulty box on the test track";
  }

  ASSERT_TRUE(ClickWidget(game, d, *quarter));
  ASSERT_TRUE(WaitDump(
      game, dump,
      [](const UiDump& u) {
        const DumpWidget* q =
            Find(u, [](const DumpWidget& w) { return w.kind == "RadioButton" && w.text == "Quarter mile"; });
        return q && q->Extra("on") == 1;
      },
      &d, 30))
      << "the quarter mile was not chosen";

  Frame f;
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitFrame("prerace", e2e::PreRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitLog("Race started on hell with 1 cars")) << game.LogTail();
  ASSERT_TRUE(game.WaitLog("Race running")) << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("strip", StripShown, &f)) << game.LogTail();
  int standing = e2e::SpeedLeftEdge(f);
  ASSERT_TRUE(game.KeyDown("Up"));
  bool moving = game.WaitFrame(
      "strip-driving", [&](const Frame& r) { return e2e::SpeedLeftEdge(r) < standing - 6; }, &f, 60);
  ASSERT_TRUE(game.KeyUp("Up"));
  EXPECT_TRUE(moving) << "the car did not pick up speed on the strip";
  ASSERT_NO_FATAL_FAILURE(e2e::EndRaceAndExit(game));
  // The event chosen is kept for the next visit.
  std::string cfg = ztest::ReadFile(game.root() + "/Config/options.cfg");
  EXPECT_NE(cfg.find("event_type 3"), std::string::npos) << cfg;
}

// ---------------------------------------------------------------- runs

// A test event as a player runs it: its number in the options, whether the
// car starts from the gates, and the label of its value on the dash.
struct Event {
  int type;
  const char* name;
  bool gates;
  const char* value_label;
  const char* event;  // as the screens name it
};

void Nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Consecutive presented frames of the race; `taken` counts the captures.
std::vector<Frame> Frames(e2e::Game& game, int* taken) {
  std::vector<Frame> frames;
  e2e::TakeFrames(game, "run", 4, &frames, *taken);
  *taken += 4;
  return frames;
}
// The same in two steps: the game captures the next frames at once, they
// are read later (what they show may not last as long as reading takes).
void StartFrames(e2e::Game& game) { std::ofstream(game.root() + "/capture-now") << "now\n"; }
std::vector<Frame> StartedFrames(e2e::Game& game, int* taken) {
  std::vector<Frame> frames;
  for (int i = 0; i < 4; i++) {
    char name[32];
    snprintf(name, sizeof name, "run%02d.png", *taken + i);
    std::string path = game.root() + "/" + name;
    Frame f;
    EXPECT_TRUE(ztest::WaitFor([&] { return e2e::ReadFrame(path, &f); }, 30)) << "frame " << i << " not captured";
    frames.push_back(f);
  }
  *taken += 4;
  return frames;
}

// The dump over the race, read until `ok` passes or the time is out.
bool Hud(e2e::Game& game, const std::string& path, const std::function<bool(const UiDump&)>& ok, UiDump* out,
         int timeout_s = 60) {
  return ztest::WaitFor([&] { return e2e::ReadUiDump(path, out) && out->window == "none" && ok(*out); }, timeout_s);
}

// Every frame shows ink of `colour` in the text's box, at the same pixels in
// each (those over a moving picture blend with it at the letters' edges).
void ExpectShown(const std::vector<Frame>& frames, const e2e::DrawnText& t,
                 const std::function<bool(int, int, int)>& colour, const std::string& what) {
  ASSERT_FALSE(frames.empty());
  auto ink = [&](const Frame& f) {
    std::vector<bool> m;
    for (uint32_t c : e2e::BoxPixels(f, t)) m.push_back(colour(c >> 16 & 255, c >> 8 & 255, c & 255));
    return m;
  };
  std::vector<bool> first = ink(frames[0]);
  for (size_t i = 0; i < frames.size(); i++) {
    std::vector<bool> m = ink(frames[i]);
    int in_first = 0, in_both = 0, here = 0;
    for (size_t k = 0; k < m.size() && k < first.size(); k++) {
      in_first += first[k];
      here += m[k];
      in_both += first[k] && m[k];
    }
    EXPECT_GT(here, 0) << what << " (\"" << t.text << "\" at " << t.x1 << "," << t.y1 << ") not in frame " << i;
    EXPECT_GE(in_both * 10, std::max(in_first, here) * 9) << what << ": frame " << i << " shows other letters";
  }
}

bool IsLit(int r, int g, int b) { return std::max(r, std::max(g, b)) > 150; }

std::string HudLines(const UiDump& d) {
  std::string s;
  for (const auto& t : d.hud) s += "  " + t.text + " (" + std::to_string(t.x1) + "," + std::to_string(t.y1) + ")\n";
  return s;
}

void PrintTo(const Event& e, std::ostream* os) { *os << e.name; }

class TestTrackRuns : public e2e::Screen, public ::testing::WithParamInterface<Event> {};

// The player drives up to the gates, stops between them when the "1"
// shows, waits for GO and launches; the run's time or distance, the try
// count and the results follow.
TEST_P(TestTrackRuns, RunAsAPlayerDrivesIt) {
  const Event ev = GetParam();
  e2e::Game game(x_, std::string("testrun-") + std::to_string(ev.type));
  std::string dump = game.root() + "/widgets.txt";
  e2e::GameOptions o = e2e::CapturingOptions(game, "run", 4);
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  std::filesystem::create_directories(game.root() + "/Config");
  std::ofstream(game.root() + "/Config/options.cfg")
      << "version 1\n[GLOBAL]\ntrack_no 8\n[GAME]\nevent_type " << ev.type << "\n";
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  ASSERT_TRUE(game.Click(e2e::SINGLE_RACE_X, e2e::SINGLE_RACE_Y));
  UiDump d;
  ASSERT_TRUE(WaitDump(
      game, dump, [](const UiDump& u) { return u.window == "single_race" && !PreviewTexts(u).empty(); }, &d));
  ASSERT_EQ(PreviewTexts(d).back(), "Test Track");
  // The test track races no field: no opponents, no cars, no ghost; the
  // events' speeds have their unit.
  for (const DumpWidget& w : d.widgets) {
    if (!w.visible) continue;
    EXPECT_NE(w.kind, "Control:OpponentViewer") << "the opponents are offered on the test track";
    for (const char* t : {"Cars:", "Ghost:", "Opponents", "Ghost car"})
      EXPECT_NE(w.text, t) << "shown on the test track";
  }
  for (const char* event : {"0 to 96 km/h", "Quarter mile", "96 to 0 km/h"})
    EXPECT_TRUE(Find(d, [&](const DumpWidget& w) { return w.kind == "RadioButton" && w.text == event; })) << event;
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(WaitDump(
      game, dump, [](const UiDump& u) { return u.window == "prerace"; }, &d))
      << game.LogTail();
  // The race information names the event, not laps.
  const DumpWidget* info =
      Find(d, [](const DumpWidget& w) { return w.kind == "Label" && w.text.find("Realism") != std::string::npos; });
  ASSERT_TRUE(info) << ztest::ReadFile(dump);
  EXPECT_EQ(info->text.find("laps"), std::string::npos) << info->text;
  EXPECT_EQ(info->text.rfind(ev.event, 0), 0u) << info->text;
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitLog("Race started on hell with 1 cars")) << game.LogTail();
  ASSERT_TRUE(game.WaitLog("Race running")) << game.LogTail();

  int taken = 0;
  // Before the first run: TRY 0 and the value at nothing.
  ASSERT_TRUE(Hud(
      game, dump, [&](const UiDump& u) { return HudValue(u, "TRY") == "0" && e2e::HudSpeed(u) == 0; }, &d))
      << "no TRY 0 on the dash\n"
      << HudLines(d);
  e2e::DrawnText try0 = *e2e::HudAfter(d, "TRY");
  std::vector<Frame> before = Frames(game, &taken);
  if (ev.gates) {
    // Creep up to the staging gate with taps of the throttle; the "1" shows
    // once the car is past it; stop before the start gate. A car that
    // rolled through it (a false start) is put back with Q for another go.
    bool staged = false;
    e2e::DrawnText one;
    std::vector<Frame> ready;
    for (int attempt = 0; attempt < 3 && !staged; attempt++) {
      bool seen = ztest::WaitFor(
          [&] {
            if (!e2e::ReadUiDump(dump, &d) || d.window != "none") return false;
            if (const e2e::DrawnText* t = e2e::HudFind(d, [&](const e2e::DrawnText& t) {
                  return t.text == "1" && t.x1 < d.screen_w / 2 && t.x2 >= d.screen_w / 2;  // not the gear's
                })) {
              one = *t;
              StartFrames(game);
              game.KeyDown("Down");
              return true;
            }
            int v = e2e::HudSpeed(d);
            if (v >= 0 && v < 4) {
              game.KeyDown("Up");
              Nap(80);
              game.KeyUp("Up");
            }
            Nap(30);
            return false;
          },
          60);
      ASSERT_TRUE(seen) << "no \"1\" while the car crept up to the gates\n" << HudLines(d) << game.LogTail();
      ready = StartedFrames(game, &taken);
      bool stopped = Hud(
          game, dump, [](const UiDump& u) { return e2e::HudSpeed(u) == 0; }, &d, 20);
      ASSERT_TRUE(game.KeyUp("Down"));
      ASSERT_TRUE(stopped);
      // Between the gates: still "1", or GO already.
      std::string c = e2e::HudCountdown(d);
      staged = c == "1" || c == "GO!";
      if (!staged) {
        ASSERT_TRUE(game.Key("q"));
        ASSERT_TRUE(Hud(
            game, dump, [](const UiDump& u) { return e2e::HudSpeed(u) == 0 && e2e::HudCountdown(u).empty(); }, &d, 20));
      }
    }
    ASSERT_TRUE(staged) << "the car stopped past the start gate three times\n" << HudLines(d);
    ExpectShown(ready, one, e2e::IsYellow, "the ready signal");
    // GO, then the launch.
    ASSERT_TRUE(Hud(
        game, dump, [](const UiDump& u) { return e2e::HudCountdown(u) == "GO!"; }, &d, 10))
        << "no GO after the ready signal\n"
        << HudLines(d) << game.LogTail();
    StartFrames(game);
    ASSERT_TRUE(game.KeyDown("Up"));
    std::vector<Frame> go = StartedFrames(game, &taken);
    ExpectShown(go, *e2e::HudText(d, "GO!"), e2e::IsGreen, "GO");
  } else {
    ASSERT_TRUE(game.KeyDown("Up"));
  }
  auto shown_try = [](const UiDump& u) { return HudValue(u, "TRY"); };
  if (ev.gates) {
    // Under way: the try in progress counts, the time runs.
    ASSERT_TRUE(Hud(
        game, dump, [&](const UiDump& u) { return shown_try(u) == "1" && HudValue(u, ev.value_label) != "0:00.0"; }, &d,
        20))
        << "the run did not start\n"
        << HudLines(d);
  }
  // Braking: up to speed, then stop.
  if (!ev.gates) {
    ASSERT_TRUE(Hud(
        game, dump, [](const UiDump& u) { return e2e::HudSpeed(u) > 110; }, &d, 60))
        << HudLines(d);
    ASSERT_TRUE(game.KeyUp("Up"));
    ASSERT_TRUE(game.KeyDown("Down"));
    ASSERT_TRUE(Hud(
        game, dump, [](const UiDump& u) { return e2e::HudSpeed(u) == 0; }, &d, 30))
        << HudLines(d);
    ASSERT_TRUE(game.KeyUp("Down"));
  }
  ASSERT_TRUE(Hud(
      game, dump,
      [&](const UiDump& u) {
        return e2e::HudAfter(u, "Best") || e2e::HudFind(u, [](const e2e::DrawnText& t) {
                 return t.text.rfind("Best ", 0) == 0 || t.text.find(" @ ") != std::string::npos;
               });
      },
      &d, 60))
      << "no best run on the dash\n"
      << HudLines(d) << game.LogTail();
  game.KeyUp("Up");
  ASSERT_TRUE(game.KeyDown("Down"));
  ASSERT_TRUE(Hud(
      game, dump, [](const UiDump& u) { return e2e::HudSpeed(u) == 0; }, &d, 60));
  ASSERT_TRUE(game.KeyUp("Down"));
  ASSERT_TRUE(Hud(
      game, dump, [](const UiDump&) { return true; }, &d));
  EXPECT_EQ(shown_try(d), "1") << "one run done\n" << HudLines(d);
  std::string value = HudValue(d, ev.value_label);
  if (ev.type == 5)
    EXPECT_NE(value.find(" m"), std::string::npos) << value;
  else
    EXPECT_NE(value, "0:00.0");
  // The dash holds the run's figures frame after frame.
  std::vector<Frame> after = Frames(game, &taken);
  const e2e::DrawnText* try1 = e2e::HudAfter(d, "TRY");
  ASSERT_TRUE(try1);
  ExpectShown(after, *try1, e2e::IsWhite, "TRY");
  ExpectShown(after, *e2e::HudAfter(d, ev.value_label), e2e::IsWhite, "the run's value");
  EXPECT_NE(e2e::BoxPixels(after[0], try0), e2e::BoxPixels(before[0], try0)) << "TRY still shows 0";
  // The results: the run in the event's own words.
  Frame f;
  ASSERT_NO_FATAL_FAILURE(e2e::EscapeMenuChoice(game, 2));
  const DumpWidget *standings = nullptr, *laps = nullptr;
  ASSERT_TRUE(WaitDump(
      game, dump,
      [&](const UiDump& u) {
        standings = Find(u, [](const DumpWidget& w) { return w.kind == "Control:Standings" && !w.drawn.empty(); });
        laps = Find(u, [](const DumpWidget& w) { return w.kind == "Control:LapBreakdown" && w.drawn.size() >= 3; });
        return u.window == "results" && standings && laps;
      },
      &d))
      << ztest::ReadFile(dump);
  std::string texts;
  for (const auto& t : standings->drawn) texts += "|" + t.text;
  for (const char* race_word : {"|DNF", "|Race time", "|Best lap"})
    EXPECT_EQ(texts.find(race_word), std::string::npos) << race_word << " in the results of a test event: " << texts;
  EXPECT_NE(texts.find("|Runs"), std::string::npos) << texts;
  std::string unit = ev.type == 5 ? " m" : "";
  bool best = false;
  for (const auto& t : standings->drawn)
    best |= ev.type == 5 ? t.text.size() > 2 && t.text.substr(t.text.size() - 2) == " m" : t.text.rfind("0:", 0) == 0;
  EXPECT_TRUE(best) << "no best run in the event's unit: " << texts;
  // The run's row under its heading, clear of it.
  const e2e::DrawnText& heading = laps->drawn[0];
  EXPECT_EQ(heading.text, ev.type == 5 ? "Distance" : "Time");
  const e2e::DrawnText* row = nullptr;
  for (const auto& t : laps->drawn)
    if (t.y1 > heading.y1 && t.x1 > heading.x1 - 2 && t.x1 < heading.x1 + 20 && !row) row = &t;
  ASSERT_TRUE(row) << "no run listed";
  if (ev.type == 5)
    EXPECT_NE(row->text.find(" m"), std::string::npos) << row->text;
  else
    EXPECT_EQ(row->text.rfind("0:", 0), 0u) << row->text;
  EXPECT_GE(row->y1, heading.y2 + 2) << "the first row touches the heading";
  std::vector<Frame> results;
  e2e::TakeFrames(game, "run", 4, &results, taken, [&] { game.MouseMoveTo(1020, 760); });
  taken += 4;
  ExpectShown(results, *row, IsLit, "the run in the lap breakdown");
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitLog("Race ended")) << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("prerace-again", e2e::PreRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(WaitDump(
      game, dump, [](const UiDump& u) { return u.window == "single_race"; }, &d));
  // The track's high scores: the event's board names it and holds the run
  // in the event's measure, not as a lap time.
  const DumpWidget* scores = Find(d, [](const DumpWidget& w) { return w.kind == "Button" && w.text == "Scores"; });
  ASSERT_TRUE(scores) << ztest::ReadFile(dump);
  ASSERT_TRUE(ClickWidget(game, d, *scores));
  const DumpWidget *title = nullptr, *table = nullptr;
  ASSERT_TRUE(WaitDump(
      game, dump,
      [&](const UiDump& u) {
        title = Find(u, [](const DumpWidget& w) { return w.kind == "Control:BoardTitle" && !w.drawn.empty(); });
        table = Find(u, [](const DumpWidget& w) { return w.kind == "Control:BoardTable" && w.drawn.size() > 4; });
        return u.window == "high_scores" && title && table;
      },
      &d))
      << ztest::ReadFile(dump);
  EXPECT_EQ(title->drawn[0].text, std::string(ev.event) + ": Arcade");
  std::string board;
  for (const auto& t : table->drawn) board += "|" + t.text;
  for (const char* race_word : {"|Best lap", "|Highest speed", "|Best race times"})
    EXPECT_EQ(board.find(race_word), std::string::npos) << race_word << " on the board of a test event: " << board;
  EXPECT_NE(board.find("|Best runs"), std::string::npos) << board;
  EXPECT_NE(board.find(ev.type == 5 ? "|Distance" : "|Time"), std::string::npos) << board;
  bool run_shown = false;
  for (const auto& t : table->drawn)
    run_shown |=
        ev.type == 5 ? t.text.size() > 2 && t.text.substr(t.text.size() - 2) == " m" : t.text.rfind("0:", 0) == 0;
  EXPECT_TRUE(run_shown) << "no run in the event's measure on the board: " << board;
  if (ev.type == 5) {
    EXPECT_EQ(board.find("|Max"), std::string::npos) << "a top speed for a braking run: " << board;
  }
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(WaitDump(
      game, dump, [](const UiDump& u) { return u.window == "single_race"; }, &d));
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  ASSERT_TRUE(game.WaitFrame("menu-again", e2e::MainMenuShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::BACK_X, e2e::BACK_Y));
  EXPECT_EQ(game.WaitExit(), 0) << game.LogTail();
}

INSTANTIATE_TEST_SUITE_P(Events, TestTrackRuns,
                         ::testing::Values(Event{1, "accel", true, "TIME", "0 to 96 km/h"},
                                           Event{3, "quarter", true, "TIME", "Quarter mile"},
                                           Event{5, "brake", false, "DIST", "96 to 0 km/h"}),
                         [](const ::testing::TestParamInfo<Event>& i) { return std::string(i.param.name); });

}  // namespace
