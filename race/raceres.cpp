// The resource sets of a race.
#include "race/raceres.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "physics/physics_api.h"
#include "race/trackload.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strcase.h"

namespace {

// Loads and unloads the resource sets one race needs, and gives a car entry its starting setup.
// RaceLoadResources takes the shared set, then the track set, then one set per distinct car, and a
// failure on the way unloads what was already taken. RaceUnloadResources works the names out again
// from the record, so the record's track and cars must be unchanged between the two calls.
constexpr const char* RACE_SET = "race.res";

// The distinct car names of the record.
std::vector<std::string> CarNames(const WorldData* w) {
  std::vector<std::string> out;
  for (int i = 0; i < w->num_cars() && i < MAX_CAR_ENTRY; i++) {
    // The field may be full without an end byte, so the length is bounded by the field size.
    std::string name(w->car(i).car_name, strnlen(w->car(i).car_name, CARENTRY_CAR_SIZE));
    bool seen = false;
    // Three entries of one car give one name here, whatever their letter case; the first spelling
    // met is kept.
    for (const auto& n : out) seen = seen || StrCaseCmp(n.c_str(), name.c_str()) == 0;
    if (!seen) out.push_back(name);
  }
  return out;
}

bool Has(const char* name, const char* where) {
  if (ResourceExists(name)) return true;
  LogReport("%.*s has no %.*s", LOG_CLIP, where, LOG_CLIP, name);
  return false;
}

}  // namespace

bool RaceLoadResources(const WorldData* w) {
  std::vector<std::string> loaded;
  auto undo = [&]() {
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) ResourceSetUnload(it->c_str());
    return false;
  };
  if (!ResourceSetTryLoad(RACE_SET)) {
    LogReport("Can't load %s", RACE_SET);
    return false;
  }
  loaded.push_back(RACE_SET);
  if (!TrackSetLoad(w->trackname)) return undo();
  loaded.push_back(std::string(w->trackname) + ".trk");
  // Refers into the vector, so it must not be used after the next push_back, which may move the
  // strings.
  const std::string& trk = loaded.back();
  if (!Has("track.grf", trk.c_str()) || !Has("track.obt", trk.c_str()) || !Has("track.bpp", trk.c_str()) ||
      !Has("track.bsp", trk.c_str()))
    return undo();
  for (const std::string& car : CarNames(w)) {
    if (!RaceNameIsPlain(car.c_str(), CAR_NAME_MAX)) {
      LogReport("Not a car name: \"%.*s\"", LOG_CLIP, car.c_str());
      return undo();
    }
    std::string set = car + ".car";
    if (!ResourceSetTryLoad(set.c_str())) {
      LogReport("Can't load the car set \"%.*s\"", LOG_CLIP, set.c_str());
      return undo();
    }
    // Noted before the .cf check, so that undo unloads this set too when the check fails.
    loaded.push_back(set);
    std::string cf = car + ".cf";
    if (!Has(cf.c_str(), set.c_str())) return undo();
  }
  return true;
}

void RaceUnloadResources(const WorldData* w) {
  std::vector<std::string> cars = CarNames(w);
  for (auto it = cars.rbegin(); it != cars.rend(); ++it) ResourceSetUnload((*it + ".car").c_str());
  TrackSetUnload(w->trackname);
  ResourceSetUnload(RACE_SET);
}

void RaceDefaultSetup(CarEntry* e) {
  CarSetup s;
  CarFileGenericSetup(&s);
  char ccs[CARENTRY_CAR_SIZE + 8];
  snprintf(ccs, sizeof ccs, "%.34s.ccs", e->car_name);
  if (ResourceExists(ccs)) CarFileLoadSetupResource(&s, ccs);
  memcpy(e->setup, &s, CARENTRY_SETUP_SIZE);
}
