// The test track through the real game: the single race's track chooser
// steps from the last circuit to it, shows it without a difficulty, offers
// its events instead of the race types, and the chosen event runs on it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "crawler.h"
#include "screens.h"

namespace {

using e2e::DumpWidget;
using e2e::Frame;
using e2e::UiDump;

constexpr int kWindowW = 1024, kWindowH = 768;

// Waits until the widget dump passes `ok`.
bool WaitDump(e2e::Game& game, const std::string& path, const std::function<bool(const UiDump&)>& ok, UiDump* out,
              int timeout_s = 60) {
  return ztest::WaitFor([&] { return e2e::ReadUiDump(path, out) && ok(*out); }, timeout_s);
}

const DumpWidget* Find(const UiDump& d, const std::function<bool(const DumpWidget&)>& match) {
  for (const DumpWidget& w : d.widgets)
    if (w.visible && match(w)) return &w;
  return nullptr;
}

// The texts the track preview drew last.
std::vector<std::string> PreviewTexts(const UiDump& d) {
  std::vector<std::string> texts;
  if (const DumpWidget* v = Find(d, [](const DumpWidget& w) { return w.kind == "Control:TrackView"; }))
    for (const auto& t : v->drawn) texts.push_back(t.text);
  return texts;
}

bool ClickWidget(e2e::Game& game, const UiDump& d, const DumpWidget& w) {
  int x = int(((w.x1 + w.x2) / 2 + 0.5) * kWindowW / d.screen_w);
  int y = int(((w.y1 + w.y2) / 2 + 0.5) * kWindowH / d.screen_h);
  // From aside: a widget under a pointer at rest takes no click until it moves.
  return game.MouseMoveTo(x - 3, y - 3) && game.Click(x, y);
}

using TestTrack = e2e::Screen;

TEST_F(TestTrack, ChosenAfterTheCircuitsItRunsTheChosenEvent) {
  e2e::Game game(x_, "testtrack");
  std::string dump = game.root() + "/widgets.txt";
  e2e::GameOptions o = e2e::CapturingOptions(game, "chooser", 4);
  o.env.push_back("ZORVO_UI_DUMP=" + dump);
  ASSERT_NO_FATAL_FAILURE(e2e::StartToMenu(game, o));
  ASSERT_TRUE(game.Click(e2e::SINGLE_RACE_X, e2e::SINGLE_RACE_Y));
  UiDump d;
  ASSERT_TRUE(WaitDump(game, dump, [](const UiDump& u) { return u.window == "single_race" && !PreviewTexts(u).empty(); }, &d))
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
    ASSERT_TRUE(WaitDump(game, dump, [&](const UiDump& u) {
      auto t = PreviewTexts(u);
      return !t.empty() && t.back() == title;
    }, &d, 30)) << "the chooser did not step to " << title << " with a click on (" << next->x1 << "," << next->y1
                 << ")-(" << next->x2 << "," << next->y2 << ")\n" << ztest::ReadFile(dump);
  }
  // The test track's preview has its title alone (no difficulty), and the
  // race types gave way to the test events.
  EXPECT_EQ(PreviewTexts(d), std::vector<std::string>{"Test Track"});
  auto radio = [&](const std::string& text) {
    return Find(d, [&](const DumpWidget& w) { return w.kind == "RadioButton" && w.text == text; });
  };
  // The speeds are in the language's unit ("0 to 96", "160 to 0").
  EXPECT_TRUE(Find(d, [](const DumpWidget& w) { return w.kind == "RadioButton" && w.text.rfind("0 to ", 0) == 0; }))
      << "no acceleration event";
  EXPECT_TRUE(Find(d, [](const DumpWidget& w) {
    return w.kind == "RadioButton" && w.text.size() > 5 && w.text.compare(w.text.size() - 5, 5, " to 0") == 0;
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
  ASSERT_TRUE(WaitDump(game, dump, [](const UiDump& u) {
    const DumpWidget* q = Find(u, [](const DumpWidget& w) { return w.kind == "RadioButton" && w.text == "Quarter mile"; });
    return q && q->Extra("on") == 1;
  }, &d, 30)) << "the quarter mile was not chosen";

  Frame f;
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitFrame("prerace", e2e::PreRaceShown, &f)) << game.LogTail();
  ASSERT_TRUE(game.Click(e2e::RACE_X, e2e::RACE_Y));
  ASSERT_TRUE(game.WaitLog("Race started on hell with 1 cars")) << game.LogTail();
  ASSERT_TRUE(game.WaitLog("Race running")) << game.LogTail();
  ASSERT_TRUE(game.WaitFrame("strip", e2e::RaceShown, &f)) << game.LogTail();
  int standing = e2e::SpeedLeftEdge(f);
  ASSERT_TRUE(game.KeyDown("Up"));
  bool moving = game.WaitFrame("strip-driving", [&](const Frame& r) { return e2e::SpeedLeftEdge(r) < standing - 6; }, &f, 60);
  ASSERT_TRUE(game.KeyUp("Up"));
  EXPECT_TRUE(moving) << "the car did not pick up speed on the strip";
  ASSERT_NO_FATAL_FAILURE(e2e::EndRaceAndExit(game));
  // The event chosen is kept for the next visit.
  std::string cfg = ztest::ReadFile(game.root() + "/Config/options.cfg");
  EXPECT_NE(cfg.find("event_type 3"), std::string::npos) << cfg;
}

}  // namespace
