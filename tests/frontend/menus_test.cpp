// The main menu and the single-race menu run with real input events.
#include <cstring>

#include "fe_fixture.h"
#include "frontend/frontend_api.h"
#include "frontend/menus.h"
#include "frontend/trackchooser.h"
#include "race/racelists.h"
#include "ui/widgets.h"
#include "useful/options.h"

namespace fetest {
namespace {

using MainMenuTest = FrontTest;
using SingleRaceMenuTest = FrontTest;

TEST_F(MainMenuTest, KeysAndButtonsGiveTheLoopsResults) {
  struct Case {
    const char* what;
    std::vector<int> chars;  // typed one per frame from frame 2
    const char* button;      // or clicked
    int want;
  } cases[] = {
      {"Esc", {27}, nullptr, MAINMENU_EXIT},
      {"Exit button", {}, "Exit", MAINMENU_EXIT},
      {"Enter while the name has the focus", {'x', 13}, nullptr, MAINMENU_SINGLE_RACE},
      {"career key", {'c'}, nullptr, MAINMENU_CAREER},
      {"options key", {'o'}, nullptr, MAINMENU_OPTIONS},
      {"single race button", {}, "Single Race", MAINMENU_SINGLE_RACE},
      {"multiplayer button", {}, "Multiplayer", MAINMENU_MULTIPLAYER},
      {"options button", {}, "Options", MAINMENU_OPTIONS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    on_frame = [&](int f) {
      if (f >= 2 && f - 2 < (int)c.chars.size()) Char(c.chars[(size_t)f - 2]);
      if (f == 2 && c.button) ClickWidget(FindButton(c.button));
    };
    EXPECT_EQ(RunDialog([] { return MainMenu(); }), c.want);
  }
}

TEST_F(MainMenuTest, TheNameTakesTwelveCharactersAndIsStoredWhateverTheResult) {
  // No GLOBAL player_name: the default name is shown and stored on leaving.
  on_frame = [&](int f) {
    if (f == 2) Char(27);
  };
  EXPECT_EQ(RunDialog([] { return MainMenu(); }), MAINMENU_EXIT);
  EXPECT_EQ(Opt("GLOBAL", "player_name"), "Driver");
  // Typed into the entry: twelve characters are kept. Enter ends the entry
  // (the menu stays, nothing more is typed into the name); the next Enter
  // starts a single race.
  OptSetString("GLOBAL", "player_name", "");
  const char* typed = "Abcdefghijklmnop";
  on_frame = [&](int f) {
    if (f == 2) {
      WidgetWindow* ww = UICurrentWindow();
      for (int i = 0; i < ww->num_widgets; ++i)
        if (dynamic_cast<TextEntry*>(ww->widgets[i])) ClickWidget(ww->widgets[i]);
    }
    if (f >= 6 && f - 6 < 16) Char(typed[f - 6]);
    if (f == 24) Char(13);
    if (f == 26) {
      WidgetWindow* ww = UICurrentWindow();
      EXPECT_FALSE(dynamic_cast<TextEntry*>(ww->focus)) << "the entry kept the focus";
      Char('q');
      Char(UI_KEY_BACKSPACE);
    }
    if (f == 30) Char(13);
  };
  int r = RunDialog([&] {
    int result = MainMenu();
    EXPECT_GE(frame, 30) << "the first Enter left the menu";
    return result;
  });
  EXPECT_EQ(r, MAINMENU_SINGLE_RACE);
  EXPECT_EQ(Opt("GLOBAL", "player_name"), "Abcdefghijkl");
}

TEST_F(MainMenuTest, PaintKeyAndReplayWithoutAFileKeepTheMenuOpen) {
  on_frame = [&](int f) {
    if (f == 2) Char('p');
    if (f == 4) ClickWidget(FindButton("Replay"));
    if (f == 10) Char(27);
  };
  EXPECT_EQ(RunDialog([] { return MainMenu(); }), MAINMENU_EXIT);
  EXPECT_EQ(calls, (std::vector<std::string>{"paint zorvo 0", "replay dialog"}));
}

// Runs the single-race menu, pressing Enter (start) or Esc (back) at frame
// `at` after `act` ran at frame 2.
bool RunRaceMenu(FrontTest* t, GameOptions* o, char* car, char* track, bool start,
                 const std::function<void()>& act = nullptr, int at = 6) {
  t->on_frame = [&](int f) {
    if (f == 2 && act) act();
    if (f == at) uitest::UiTest::Char(start ? 13 : 27);
  };
  bool r = false;
  t->RunDialog([&] { return (r = SingleRaceMenu(car, track, o)) ? 1 : 0; });
  return r;
}

TEST_F(SingleRaceMenuTest, StartHandsBackTheChosenCarAndTrackAndStoresEveryKey) {
  OptSetInt("GLOBAL", "track_no", FindTrackNumber("uptown"));
  OptSetInt("GAME", "race_type", RT_LONG);
  OptSetInt("GAME", "ai_car_count", 3);
  OptSetInt("GLOBAL", "opponent", 0);
  GameOptions o;
  char car[32] = {}, track[32] = {};
  ASSERT_TRUE(RunRaceMenu(this, &o, car, track, true));
  EXPECT_STREQ(car, "zorvo");
  EXPECT_STREQ(track, "uptown");
  EXPECT_EQ(o.laps, GetLapCountFromType(RT_LONG, "uptown"));
  EXPECT_EQ(o.event_type, EV_RACE);
  EXPECT_EQ(o.field, FI_THEPACK);
  EXPECT_EQ(OptInt("GAME", "car_count"), 4);
  EXPECT_EQ(OptInt("GAME", "race_type"), RT_LONG);
  EXPECT_EQ(OptInt("GLOBAL", "track_no"), FindTrackNumber("uptown"));
  EXPECT_EQ(OptInt("GLOBAL", "car_no"), GetCarIndex("zorvo"));
}

TEST_F(SingleRaceMenuTest, BackReturnsFalseButStoresTheKeysAndTheShownTrack) {
  OptSetInt("GLOBAL", "track_no", FindTrackNumber("kenyon"));
  OptSetInt("GLOBAL", "opponent", 1);  // the clock
  GameOptions o;
  char car[32] = {}, track[32] = {};
  // Next from "kenyon", the last circuit, shows the test track.
  EXPECT_FALSE(RunRaceMenu(this, &o, car, track, false, [] {
    TrackChooserLive()->View().Next();
    TrackChooserLive()->CopyTitle();
  }));
  EXPECT_EQ(OptInt("GLOBAL", "track_no"), FindTrackNumber("hell"));
  EXPECT_EQ(OptInt("GAME", "car_count"), 1);  // the clock races alone
  EXPECT_EQ(OptInt("GLOBAL", "opponent"), 1);
  EXPECT_EQ(o.gc_type, GC_NONE);
}

TEST_F(SingleRaceMenuTest, TestTrackRunsItsEventWithoutAGhost) {
  OptSetInt("GLOBAL", "track_no", FindTrackNumber("hell"));
  OptSetInt("GLOBAL", "opponent", 2);  // a ghost
  OptSetInt("GLOBAL", "sgc_type", 2);
  GameOptions o;
  char car[32] = {}, track[32] = {};
  ASSERT_TRUE(RunRaceMenu(this, &o, car, track, true));
  EXPECT_STREQ(track, "hell");
  EXPECT_EQ(o.laps, 20);
  EXPECT_EQ(o.event_type, EV_ZEROTO60);  // the remembered event, 1 when none was chosen
  EXPECT_EQ(o.gc_type, GC_NONE);
  EXPECT_EQ(OptInt("GAME", "car_count"), 1);
  EXPECT_EQ(OptInt("GAME", "event_type"), EV_ZEROTO60);
}

TEST_F(SingleRaceMenuTest, OptionsOutOfRangeAreClampedOnRead) {
  OptSetInt("GAME", "realism", 9);
  OptSetInt("GAME", "race_type", -4);
  OptSetInt("GAME", "opponent_strength", 7);
  OptSetInt("GAME", "field", 12);
  OptSetInt("GAME", "weather", 99);
  OptSetInt("GLOBAL", "track_no", -5);
  GameOptions o;
  char car[32] = {}, track[32] = {};
  ASSERT_TRUE(RunRaceMenu(this, &o, car, track, true));
  EXPECT_EQ(o.realism, 2);
  EXPECT_EQ(o.race_type, 0);
  EXPECT_EQ(o.ai_strength, 2);
  EXPECT_EQ(o.weather, 2);
  EXPECT_STREQ(track, GetTrackName(0));
  EXPECT_STREQ(car, "zorvo");  // the single race starts on the default car
}

}  // namespace
}  // namespace fetest
