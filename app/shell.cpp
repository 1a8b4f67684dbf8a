// The game shell: start modes, the game's begin and end, the main-menu loop.
//
// GameBegin and GameEnd hold the one list of the game's modules, in order.
// A module that lands adds its begin line and its end line here.
#include <cstdio>
#include <cstring>
#include <string>

#include "ai/ai_api.h"
#include "app/shell.h"
#include "career/career_api.h"
#include "frontend/frontend_api.h"
#include "graphics/graphics_api.h"
#include "multi/multi_api.h"
#include "race/race_api.h"
#include "sound/sound_api.h"
#include "ui/ui_api.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/resource.h"
#include "useful/useful.h"
#include "useful/win.h"

namespace {

// The driver of the developer start modes' one car.
constexpr const char* TEST_DRIVER = "Test Driver";

void Identity(Place* p) {
  MatrixIdentity(p);
  p->origin = Point3D{0.0f, 0.0f, 0.0f};
}

// A race of one car with fixed options, as the developer start modes run it.
WorldData OneCarRace(const char* track, int type, const char* car) {
  WorldData wd;
  snprintf(wd.trackname, sizeof wd.trackname, "%s", track);
  wd.carlist.num_cars = 1;
  wd.car(0).type = type;
  CarEntrySetNames(&wd.car(0), TEST_DRIVER, car);
  GameOptions& o = wd.game_opts;
  o.time_of_day = GT_NOON;
  o.weather = WEATHER_SUNNY;
  o.field = FI_THECLOCK;
  o.race_type = RT_ENDURO;
  o.laps = 20;
  o.event_type = EV_RACE;
  o.gc_type = GC_NONE;
  o.ai_strength = 0;
  o.damage_on = 0;
  return wd;
}

// Exit code of a run whose race could not start.
constexpr int EXIT_RACE_NOT_STARTED = 3;

// Runs one race of the record with its resource sets loaded around it, each
// car with its default setup. A set that is missing or refused ends the run
// with a log line and a non-zero exit code instead of the race.
void RunRace(WorldData* wd) {
  if (!RaceLoadResources(wd)) {
    LogReport("The race on %.*s can't start", LOG_CLIP, wd->trackname);
    ShellSetExitCode(EXIT_RACE_NOT_STARTED);
    return;
  }
  for (int i = 0; i < wd->num_cars(); i++) RaceDefaultSetup(&wd->car(i));
  std::string why;
  if (!WorldDataValidate(*wd, &why)) LogPanic("Race setup refused: %.*s", LOG_CLIP, why.c_str());
  RaceSession(wd, nullptr, nullptr);
  RaceUnloadResources(wd);
}

}  // namespace

void GameRun() {
  UsefulBegin();
  switch (GetStartMode()) {
    case START_NORMAL:
      GameBegin();
      while (MainMenuLoop()) {
      }
      GameEnd();
      break;
    case START_BENCHMARK:
      RunBenchmarkRace();
      break;
    case START_IDLE:
      break;
    case START_BEGIN_END:
      GameBegin();
      GameEnd();
      break;
    case START_FLYTHROUGH:
      RunFlyThrough();
      break;
    default:
      LogPanic("Bad start mode: %d", GetStartMode());
  }
  UsefulEnd();
}

void GameBegin() {
  Place origin;
  Identity(&origin);
  BlimpReset(origin);
  OptBegin();
  LangBegin();
  SoundBegin();
  ResourceSetLoad("common.res");
  ResourceSetLoad("ui.res");
  ResourceSetLoad("drivers.res");
  RaceListsBegin();
  HackBegin(HacksEnabled());
  gxBegin();
  mrBegin();
  UIBegin();
  // line devices (LineBegin)
  PaintKitInstall();
  AIDriversBegin();
  gxSetMode(VIDEO_640x480x16);
  WinClipCursor(true);
  LogReport("Game begun");
}

void GameEnd() {
  AIDriversEnd();
  // line devices (LineEnd)
  UIEnd();
  HackEnd();
  RaceListsEnd();
  ResourceSetUnload("drivers.res");
  ResourceSetUnload("ui.res");
  SoundEnd();
  ResourceSetUnload("common.res");
  gxUnsetMode();
  mrEnd();
  gxEnd();
  LangEnd();
  OptSave();
  OptEnd();
  LogReport("Game ended");
}

bool MainMenuLoop() {
  switch (MainMenu()) {
    case MAINMENU_SINGLE_RACE:
      SingleRace();
      return true;
    case MAINMENU_MULTIPLAYER:
      MultiplayerRace();
      return true;
    case MAINMENU_CAREER:
      CareerMode();
      return true;
    case MAINMENU_OPTIONS:
      OptionsMenu();
      return true;
    case MAINMENU_REPLAY:
      FrontGetServices().ReplayPlayer(nullptr);
      return true;
    case 7:
      AIDriverStub();
      return true;
    case MAINMENU_EXIT:
      return false;
    default:
      LogPanic("Bad race type");
  }
}

void RunBenchmarkRace() {
  SetCurrentCamera(CAMERA_NEAR_CHASE);
  WorldData wd = OneCarRace("uptown", AI_CAR, "kestrel");
  wd.game_opts.realism = RE_SIMULATION;
  GameBegin();
  // The computer driver of slot 0, named as its car entry can hold.
  char name[CARENTRY_DRIVER_SIZE];
  AIResetDriverMap();
  AISetStrength(wd.game_opts.ai_strength);
  AIGetDriverName(name, sizeof name, 0);
  CarEntrySetNames(&wd.car(0), name, "kestrel");
  RunRace(&wd);
  GameEnd();
}

void RunFlyThrough() {
  SetCurrentCamera(CAMERA_BLIMP);
  WorldData wd = OneCarRace(ShellGetLocation()->track, PLAYER_CAR, "zorvo");
  wd.game_opts.realism = RE_ARCADE;
  wd.game_opts.is_reversed = 1;
  GameBegin();
  BlimpReset(ShellGetLocation()->place);
  RunRace(&wd);
  GameEnd();
}
