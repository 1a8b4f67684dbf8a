// Race set-up and tear-down: resource sets, car setups, single-race cars.
#include "race/racesetup.h"

#include <cstdio>
#include <cstring>

#include "physics/physics_api.h"
#include "race/raceres.h"
#include "race/racesetup_local.h"
#include "race/worlddata.h"
#include "useful/imports.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/resource.h"

namespace {

// Brings up and takes down what surrounds a race session, and fills the car list of a single race.
// RaceSetupSetServices must come first, because RaceSetupBegin and SetupSingleRaceCars fetch the
// splash and AI callbacks through Services, which panics without them. SetupSingleRaceCars writes
// the entries, RaceSetupBegin loads the sets and fills the setups of those entries, and
// RaceSetupEnd unloads. The end finds the set names from the same record, so its cars, track and
// AI strength must not change in between.
struct RaceSetupState {
  RaceSetupServices services{};
  bool installed = false;
};
RaceSetupState g_setup;

const RaceSetupServices& Services() {
  if (!g_setup.installed) LogPanic("Race set-up used without its services (RaceSetupSetServices)");
  return g_setup.services;
}

// Indexed by AI strength, so the order is fixed: level 0 is easy.res and level 3 is career1.res.
const char* const kStrengthSets[AI_STRENGTH_COUNT] = {"easy.res",    "medium.res",  "hard.res",    "career1.res",
                                                      "career2.res", "career3.res", "career4.res", "career5.res"};

void CarSetName(const CarEntry& e, char* out, size_t size) {
  snprintf(out, size, "%.*s.car", CAR_NAME_MAX, e.car_name);
}

}  // namespace

void RaceSetupSetServices(const RaceSetupServices& s) {
  ImportCheck("RaceSetupServices",
              {IMPORT_ENTRY(s, SplashLoading), IMPORT_ENTRY(s, AISetStrength), IMPORT_ENTRY(s, AILoadCarSetup),
               IMPORT_ENTRY(s, AIGetDriverName), IMPORT_ENTRY(s, AIGetCarForDriver), IMPORT_ENTRY(s, AIGetDriverForCar),
               IMPORT_ENTRY(s, AICanRace)});
  g_setup.services = s;
  g_setup.installed = true;
}

const RaceSetupServices& RaceSetupGetServices() { return Services(); }

const char* GetAIStrengthResourceSet(int level) {
  if (!(level >= 0)) LogAssert(__LINE__, __FILE__, "ai_strength >= 0");
  if (!(level < AI_STRENGTH_COUNT)) LogAssert(__LINE__, __FILE__, "ai_strength < AI_STRENGTH_COUNT");
  return kStrengthSets[level];
}

// Loads once per entry, repeats included: two entries with the same car load its set twice, and
// RaceUnloadCarSets unloads it twice to match.
void RaceLoadCarSets(WorldData* w) {
  ResourceSetLoad(GetAIStrengthResourceSet(w->game_opts.ai_strength));
  char name[64];
  for (int i = 0; i < w->num_cars(); ++i) {
    CarSetName(w->car(i), name, sizeof name);
    ResourceSetLoad(name);
  }
}

void RaceUnloadCarSets(WorldData* w) {
  char name[64];
  for (int i = 0; i < w->num_cars(); ++i) {
    CarSetName(w->car(i), name, sizeof name);
    ResourceSetUnload(name);
  }
  ResourceSetUnload(GetAIStrengthResourceSet(w->game_opts.ai_strength));
}

bool RaceSetupBegin(WorldData* w) {
  ASSERT(w);
  const RaceSetupServices& s = Services();
  s.SplashLoading();
  // "ui.res" stays loaded: the toolkit holds its arrows and cursor from its
  // begin, and the pre-race and post-race screens draw its buttons.
  const char* strength = GetAIStrengthResourceSet(w->game_opts.ai_strength);
  if (!RaceLoadResources(w)) return false;
  if (!ResourceSetTryLoad(strength)) {
    LogReport("Can't load resource set \"%s\"", strength);
    RaceUnloadResources(w);
    return false;
  }
  s.AISetStrength(w->game_opts.ai_strength);
  bool computer_cars = false;
  for (int n = 0; n < w->num_cars(); ++n) computer_cars = computer_cars || w->car(n).type == AI_CAR;
  // Asked only when a computer car is entered, so a field without one can still run on a track the
  // AI can't race.
  if (computer_cars && !s.AICanRace(w)) {
    LogReport("Race refused: no computer cars can race on \"%.*s\"", LOG_CLIP, w->trackname);
    ResourceSetUnload(strength);
    RaceUnloadResources(w);
    return false;
  }
  // Setups are filled after the last point of refusal, so a refused race leaves the setups in the
  // entries as they were.
  for (int n = 0; n < w->num_cars(); ++n) {
    CarEntry& e = w->car(n);
    switch (e.type) {
      case PLAYER_CAR:
        CarFileLoadSetupValues(e.setup, e.car_name, w->trackname);
        break;
      case AI_CAR:
        s.AILoadCarSetup(e.setup, e.car_name, n, w);
        break;
      // A network car keeps the setup already in its entry.
      case NET_CAR:
        break;
      case GHOST_CAR:
        LogPanic("Ghost cars should never be in carlist at this point.");
      default:
        LogPanic("Unknown carlist:car type : %d", e.type);
    }
  }
  return true;
}

void RaceSetupEnd(WorldData* w) {
  ASSERT(w);
  ResourceSetUnload(GetAIStrengthResourceSet(w->game_opts.ai_strength));
  RaceUnloadResources(w);
}

void SetupSingleRaceCars(WorldData* w, const char* player_car, int ai_cars) {
  ASSERT(w && player_car);
  const RaceSetupServices& s = Services();
  if (ai_cars < 0) ai_cars = 0;
  if (ai_cars > MAX_CAR_ENTRY - 1) ai_cars = MAX_CAR_ENTRY - 1;
  int player = s.AIGetCarForDriver(ai_cars);
  // A slot outside the field falls back to the first: with 3 AI cars the slots are 0 to 3, and an
  // answer of 4 gives 0.
  if (player < 0 || player > ai_cars) player = 0;
  s.AISetStrength(w->game_opts.ai_strength);
  int num_cars = ai_cars + 1;
  char driver[CARENTRY_DRIVER_SIZE] = {};
  OptGetString("GLOBAL", "player_name", driver, sizeof driver);
  int paintjob = 0;
  OptGetInt("GLOBAL", "player_paintjob", &paintjob);
  if (paintjob < 0 || paintjob > 7) paintjob = 0;
  // player_car is read after this reset, so it must not point into this record's car list.
  w->carlist = CarList{};
  for (int n = 0; n < num_cars; ++n) {
    CarEntry& e = w->car(n);
    if (n == player) {
      e.type = PLAYER_CAR;
      CarEntrySetNames(&e, driver, player_car);
      // The complement makes the player's paint negative (0 becomes -1, 7 becomes -8), while AI
      // cars store a driver index.
      e.paint = ~paintjob;
      e.horn_ball = 0;
    } else {
      e.type = AI_CAR;
      CarEntrySetNames(&e, s.AIGetDriverName(n), "zorvo");
      e.paint = s.AIGetDriverForCar(n);
      e.horn_ball = 0;
    }
  }
  w->carlist.num_cars = num_cars;
}
