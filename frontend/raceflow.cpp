// The single-race flow.
#include "frontend/raceflow.h"

#include <cstring>
#include <string>

#include "frontend/frontend_services.h"
#include "frontend/menus.h"
#include "frontend/raceflow_local.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "ui/ui_api.h"
#include "useful/file_keep.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"

namespace {

constexpr uint32_t kAICarTag = 0x41434152;  // 'ACAR'

// The player's setup of the car for the track, when damaged, is set aside by
// its loader and the race runs on the car's default setup: the player is told.
void TellDamagedSetup(const char* car, const char* track) {
  CarSetup probe;
  UserFileDamage damage;
  CarFileLoadSetup(&probe, car, track, &damage);
  if (!damage.damaged) return;
  static XlatString title("Garage_Warning:SetupDamagedTitle"), kept("Garage_Warning:SetupDamagedKept"),
      left("Garage_Warning:SetupDamagedLeft");
  std::string text;
  if (damage.kept) {
    text = std::string(kept.Text()) + " " + FileKeepBadName(damage.bad);
  } else {
    text = left.Text();
  }
  UIWrappedMessageDialog(title.Text(), text.c_str());
}

}  // namespace

bool SingleRaceChoose(WorldData* w) {
  char car[CARLIST_NAME_SIZE] = {}, track[CARLIST_NAME_SIZE] = {};
  if (!SingleRaceMenu(car, track, &w->game_opts)) return false;
  TellDamagedSetup(car, track);
  int car_count = 0;
  OptGetInt("GAME", "car_count", &car_count);
  // A hand-edited count still gives the player's car and at most 15 others.
  if (car_count < 1) car_count = 1;
  if (car_count > MAX_CAR_ENTRY) car_count = MAX_CAR_ENTRY;
  // Without a maker of AI cars the physics could not build them: alone.
  if (car_count > 1 && !PhysRegisteredPhobMaker(kAICarTag)) {
    LogReport("No AI cars can be built: the race runs with the player's car alone");
    car_count = 1;
  }
  memset(w->trackname, 0, sizeof w->trackname);
  memcpy(w->trackname, track, strnlen(track, sizeof w->trackname - 1));
  SetupSingleRaceCars(w, car, car_count - 1);
  if (!RaceSetupBegin(w)) return false;
  // The record as the race will see it, setups filled.
  std::string why;
  if (!WorldDataValidate(*w, &why)) {
    LogReport("Single race refused: %.*s", LOG_CLIP, why.c_str());
    RaceSetupEnd(w);
    return false;
  }
  return true;
}

void SingleRaceEnd(WorldData* w) { RaceSetupEnd(w); }

WorldData TestDriveRecord(const WorldData& w) {
  WorldData copy = w;
  if (copy.car(0).type != PLAYER_CAR)
    for (int i = 1; i < copy.num_cars(); ++i)
      if (copy.car(i).type == PLAYER_CAR) {
        copy.car(0) = copy.car(i);
        break;
      }
  copy.carlist.num_cars = 1;
  return copy;
}

bool SingleRace() {
  static WorldData w;
  const FrontServices& s = FrontGetServices();
  for (;;) {
    if (!SingleRaceChoose(&w)) return false;
    bool test = false;
    for (bool again = true; again;) {
      int r = PreRaceScreen(&w, test, nullptr, false, nullptr, nullptr);
      switch (r) {
        case PRERACE_BACK:
          again = false;
          break;
        case PRERACE_RACE:
          test = false;
          s.RaceSession(&w, nullptr, nullptr);
          break;
        case PRERACE_TEST: {
          WorldData copy = TestDriveRecord(w);
          test = true;
          s.RaceSession(&copy, nullptr, RaceNoEndStep);
          break;
        }
        default:
          LogPanic("Unknown PRERACE option");
      }
    }
    SingleRaceEnd(&w);
  }
  return false;
}
