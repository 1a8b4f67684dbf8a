// The main menu and the single-race menu.
#include "frontend/menus.h"

#include <cstdio>
#include <cstring>

#include "frontend/carview.h"
#include "frontend/frontend_api.h"
#include "frontend/frontend_services.h"
#include "frontend/opponent.h"
#include "frontend/options.h"
#include "frontend/raceflow_local.h"
#include "frontend/racesetup_panel.h"
#include "frontend/trackchooser.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "ui/ui_api.h"
#include "useful/imports.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/random.h"
#include "useful/strcase.h"

namespace {

// ---- Services -------------------------------------------------------------------

struct FrontState {
  // A copy of the table given to FrontSetServices; FrontGetServices hands it out only once
  // installed is set.
  FrontServices services{};
  bool installed = false;
  // Lent to the track chooser as its title buffer; being part of a global, it outlives the panel.
  char track_title[TRACK_TITLE_SIZE] = {};
  bool menu_logged = false;  // the main menu's first frame has been noted
};
FrontState g_front;

// Notes in the log when the main menu's first frame is on the screen.
bool MainMenuIdle(int*) {
  // Logs once for each call of MainMenu, which clears the flag; returning false lets the menu run
  // on.
  if (!g_front.menu_logged) LogReport("Main menu shown");
  g_front.menu_logged = true;
  return false;
}

// Opens the paint kit on top of the menu; as it returns false, the item's -100 never becomes the
// menu's result.
bool PaintKitHotKey(int) {
  FrontGetServices().PaintKitMenu("zorvo", 0);
  return false;
}

// Return while the name is being typed ends the entry; otherwise it starts
// a single race.
bool EnterKey(int) { return !UIEndTextEntry(); }

// The menu ends with MAINMENU_REPLAY only if the load dialog returns true; otherwise the player
// stays in the menu.
bool ReplayButton(int) { return FrontGetServices().ReplayLoadDialog(); }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A track that is neither the test track nor a "random" row, drawn at random.
const char* DrawRandomTrack() {
  // Leaves out the last two entries, so the test track and the random row have to stay at the end
  // of the track list. With 12 entries the draw is RandomInt(10); the lower limit of 1 covers very
  // short lists.
  int count = GetTrackCount() - 2;
  if (count < 1) count = 1;
  return GetTrackName(RandomInt(count));
}

}  // namespace

void FrontSetServices(const FrontServices& s) {
  // The check comes before the table is used, since post_race is dereferenced right after it.
  ImportCheck("FrontServices",
              {IMPORT_ENTRY(s, PaintKitMenu), IMPORT_ENTRY(s, GarageMenu), IMPORT_ENTRY(s, ReplayLoadDialog),
               IMPORT_ENTRY(s, ReplayPlayer), IMPORT_ENTRY(s, RaceSession), IMPORT_ENTRY(s, post_race)});
  PostRaceSetSource(*s.post_race);
  g_front.services = s;
  OptionsSetBenchmark(s.BenchmarkReplay);
  // Set last, once the table has been checked and copied.
  g_front.installed = true;
}

// The reference points into g_front, so a later FrontSetServices changes what an earlier caller
// sees through it.
const FrontServices& FrontGetServices() {
  if (!g_front.installed) LogPanic("Front end used without its services (FrontSetServices)");
  return g_front.services;
}

// ---- Main menu ------------------------------------------------------------------

int MainMenu() {
  g_front.menu_logged = false;
  static XlatString def_name("Main_Menu:DefaultPlayerName"), single("Main_Menu:SingleRace"), career("Main_Menu:Career"),
      multi("Main_Menu:Multiplayer"), replay("Main_Menu:Replay"), options("Main_Menu:Options"),
      exit_text("Main_Menu:Exit");
  char name[PLAYER_NAME_SIZE] = {};
  // The default goes in before the stored name is read, so it remains if the read writes nothing.
  snprintf(name, sizeof name, "%s", def_name.Text());
  OptGetString("GLOBAL", "player_name", name, sizeof name);
  UIItem items[] = {
      UIItem(ITEM_STAMP_VIEW, 0, 16, 14, 0, 0, "t_main.stp"),
      UIItem(ITEM_BUTTON, MAINMENU_SINGLE_RACE, 495, 142, 0, 0, single.Text(), 0, {}, 2),
      UIItem(ITEM_BUTTON, MAINMENU_CAREER, 495, 191, 0, 0, career.Text(), 0, {}, 2),
      UIItem(ITEM_KEY, MAINMENU_CAREER, 'c'),
      UIItem(ITEM_KEY, -100, 'p', 0, 0, 0, {}, 0, UIData(PaintKitHotKey)),
      UIItem(ITEM_BUTTON, MAINMENU_MULTIPLAYER, 495, 240, 0, 0, multi.Text(), 0, {}, 2),
      UIItem(ITEM_BUTTON, MAINMENU_REPLAY, 495, 289, 0, 0, replay.Text(), 0, UIData(ReplayButton), 2),
      UIItem(ITEM_BUTTON, MAINMENU_OPTIONS, 495, 338, 0, 0, options.Text(), 0, {}, 2),
      UIItem(ITEM_KEY, MAINMENU_OPTIONS, 'o'),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, exit_text.Text(), 0, {}, 6),
      UIItem(ITEM_KEY, MAINMENU_SINGLE_RACE, UI_KEY_ENTER, 0, 0, 0, {}, 0, UIData(EnterKey)),
      UIItem(ITEM_STAMP_VIEW, 0, 99, 439, 0, 0, "player.stp"),
      UIItem(ITEM_TEXT_ENTRY, 0, 103, 442, 120, 16, 1, PLAYER_NAME_SIZE, UIData(name), 9),
      UIItem(ITEM_LABEL, 0, 20, 70, 0, 0, LogGetBuildString(), 0, {}, 18),
      UIItem(),
  };
  UIDialog d{"", "main.stp", 0, items, MainMenuIdle, "main_menu"};
  int r = UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_NONE);
  // Stored whichever way the menu ends, Exit included, so a typed name is kept.
  OptSetString("GLOBAL", "player_name", name);
  // Negative results have no menu entry of their own and count as Exit.
  return r >= 0 ? r : MAINMENU_EXIT;
}

// ---- Single-race menu -----------------------------------------------------------

void SingleRaceReadOptions(GameOptions* o) {
  *o = GameOptions{};
  int v;
  bool b;
  // Each line sets a default, reads over it and then stores the result; the commas keep that
  // order. Numbers are clamped because the options may hold a value outside the enum: -1 becomes
  // 0, and RE_COUNT becomes RE_COUNT - 1.
  v = 0, OptGetInt("GAME", "realism", &v), o->realism = Clamp(v, 0, RE_COUNT - 1);
  b = false, OptGetBool("GAME", "damage_on", &b), o->damage_on = b;
  b = false, OptGetBool("GAME", "is_reversed", &b), o->is_reversed = b;
  v = 0, OptGetInt("GAME", "time_of_day", &v), o->time_of_day = Clamp(v, 0, GT_COUNT - 1);
  v = 0, OptGetInt("GAME", "weather", &v), o->weather = Clamp(v, 0, WEATHER_COUNT - 1);
  v = 0, OptGetInt("GAME", "race_type", &v), o->race_type = Clamp(v, 0, RT_NORMAL_COUNT - 1);
  v = 0, OptGetInt("GAME", "opponent_strength", &v), o->ai_strength = Clamp(v, 0, 2);
  v = 0, OptGetInt("GAME", "field", &v), o->field = Clamp(v, 0, FI_IROC);
  // Not read from the options: this menu starts out as a plain race.
  o->event_type = EV_RACE;
}

bool SingleRaceMenu(char* car_name, char* track_name, GameOptions* options) {
  ASSERT(car_name && track_name && options);
  // circuit and car_count are shared by address between the panels, so they must live until the
  // panels are gone.
  bool circuit = true;
  int car_count = 1;
  int car_index = HacksEnabled() ? PhysGetServices().HackCarIndex() : GetCarIndex("zorvo");
  TrackChooserPanel* tracks = new TrackChooserPanel(1, &circuit, g_front.track_title, options);
  CarChooserPanel* cars = new CarChooserPanel(car_index, GetCarCount, GetCarName);
  OpponentViewer* opponents = new OpponentViewer(options, &car_count);
  RaceSetupPanel setup(&car_count, &options->ai_strength, options, &circuit);
  int opponents_group = 0;
  // Gives the setup panel the address of the group id around the opponent viewer, so that it can
  // hide the viewer.
  setup.HideOnTestTrack(&opponents_group);
  opponents->SetCar("zorvo");
  // Fills *options at the address the panels were given, and has to come before the dialog runs.
  SingleRaceReadOptions(options);

  static XlatString start("Race_Menu:Track"), back("UI:Back"), title("Titles:SingleRace");
  UIItem items[] = {
      UIItem(ITEM_CONTROL, 0, 25, 82, 179, 141, {}, 0, UIData((void*)cars)),
      UIItem(ITEM_CONTROL, 0, 230, 82, 179, 141, {}, 0, UIData((void*)tracks)),
      UIItem(ITEM_GROUP, 0, 0, 0, 0, 0, {}, 0, UIData(&opponents_group)),
      UIItem(ITEM_CONTROL, 0, 436, 82, 179, 141, {}, 0, UIData((void*)opponents)),
      UIItem(ITEM_GROUP, 1, 0, 0, 0, 0, {}, 0, UIData(&opponents_group)),
      UIItem(ITEM_CONTROL, 0, 210, 0, 0, 0, {}, 0, UIData((void*)&setup)),
      UIItem(ITEM_BUTTON, UI_RESULT_OK, 485, 421, 0, 0, start.Text(), 0, {}, 2),
      UIItem(ITEM_BUTTON, UI_RESULT_BACK, 19, 418, 0, 0, back.Text(), 0, {}, 6),
      UIItem(),
  };
  UIDialog d{title.Text(), "rsetup.stp", UI_RESULT_OK, items, nullptr, "single_race"};
  // The 3D pass runs after the 2D composition; the views keep their
  // viewports under their title bands.
  int r = UIRunDialog(&d, gx_screen_wid, gx_screen_hit, UI_CENTRE, UI_CENTRE, UI_3D_AFTER);
  bool started = false;
  if (r == UI_RESULT_OK) {
    // The names are copied out while the panels still exist; on Back, car_name and track_name stay
    // untouched.
    snprintf(car_name, CARLIST_NAME_SIZE, "%s", cars->View().GetCarName());
    const char* track = tracks->View().GetTrackName();
    // Matches the first six letters without regard to case, so "Random" and "random short" both
    // count, and the caller gets a real track name.
    if (StrNCaseCmp(track, "random", 6) == 0) track = DrawRandomTrack();
    snprintf(track_name, CARLIST_NAME_SIZE, "%s", track);
    // An empty car or track name means no race, even after OK.
    started = car_name[0] && track_name[0];
  }
  // Saved after Back as well as OK, so the choices are there on the next visit.
  OptSetInt("GAME", "field", options->field);
  OptSetInt("GAME", "realism", options->realism);
  OptSetBool("GAME", "damage_on", options->damage_on != 0);
  OptSetBool("GAME", "is_reversed", options->is_reversed != 0);
  OptSetInt("GAME", "time_of_day", options->time_of_day);
  OptSetInt("GAME", "weather", options->weather);
  OptSetInt("GAME", "race_type", options->race_type);
  // An event that isn't a race can't carry a gc_type, so it is cleared in the caller's options.
  if (options->event_type != EV_RACE) options->gc_type = GC_NONE;
  OptSetInt("GAME", "opponent_strength", options->ai_strength);
  OptSetInt("GAME", "car_count", car_count);
  // The panels are made with new and freed here, in the reverse order of their creation, after the
  // last use of their views.
  delete opponents;
  delete cars;
  delete tracks;
  return started;
}
