// The AI module: race begin and end, the per-car table with the proximity
// rows, the strength level, the per-track table and the AI cars' setups.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/ai_api.h"
#include "ai/ai_local.h"
#include "ai/aicar.h"
#include "ai/aicar_local.h"
#include "ai/drivers.h"
#include "ai/drivers_local.h"
#include "ai/prox.h"
#include "physics/physics_api.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strcase.h"
#include "useful/units.h"

namespace {

// Holds the state of the current race in one global record and serves it to the rest of the AI.
// AIBegin checks a race setup and creates the proximity table, cars are then entered under their
// numbers, and AIEnd takes the table down again. Once per physics period AIBGUpdate applies a
// waiting placement, copies each car's position and velocity into its row and has the table
// recomputed. The remaining functions turn track number, direction and driver record into track
// parameters, gear ratios and spoiler settings.
struct AICarInfo {
  std::atomic<PhobRoot*> car{nullptr};
  std::atomic<bool> is_ai{false};
  float x = 0, z = 0, vx = 0, vz = 0;  // the proximity row
};

// AIBegin sets proxer and prox_count together and AIEnd clears both, so a non-null proxer marks a
// race in progress. The track, direction and names are already written by AICheckRace, so even a
// check alone replaces them.
struct AIModule {
  bool begun = false;
  int strength = 0;
  int track_number = 0;
  bool reversed = false;
  int prox_count = 0;
  bool learning = false;
  Proxer* proxer = nullptr;
  char car_names[MAX_CARS][32] = {};
  AICarInfo info[MAX_CARS];
  std::atomic<int> place_car{-1};  // a car to place, or -1
  float place_at[3] = {};
};
AIModule g_ai;

// Indexed by AITrackIndex: track numbers 0 to 7 use their own row forward and the row 8 higher
// when reversed, so track 2 reversed reads row 10. On row 0, car 3 gets a start merge of 8 + 3 * 3
// = 17 s.
const AITrackParams kTrackParams[16] = {
    {8.0f, 3.0f, 1, 6750, 5.5f},  {5.0f, 1.0f, 1, 6562, 6.0f},  {5.0f, 1.2f, 1, 4375, 4.0f},
    {5.0f, 1.5f, 1, 10312, 4.0f}, {5.0f, 1.2f, 1, 6562, 8.0f},  {5.0f, 2.0f, 0, 5875, 10.5f},
    {7.0f, 3.0f, 0, 4187, 6.0f},  {5.0f, 1.3f, 1, 2687, 5.0f},  {3.0f, 0.8f, 1, 7500, 5.5f},
    {5.0f, 1.0f, 1, 6562, 6.0f},  {5.0f, 1.2f, 1, 4375, 4.0f},  {5.0f, 1.5f, 1, 10312, 4.0f},
    {3.0f, 1.0f, 1, 6562, 8.0f},  {5.0f, 2.0f, 0, 5875, 10.5f}, {7.0f, 3.0f, 0, 4187, 6.0f},
    {5.0f, 1.3f, 1, 2687, 5.0f},
};

void Check(bool ok, int line, const char* text) {
  if (!ok) LogAssert(line, "ai", text);
}

void CheckNum(int num, int line) { Check(num >= 0 && num < MAX_CARS, line, "num >= 0 && num < MAX_CARS"); }

// Copies from the car objects into the rows; an empty slot is skipped and keeps its last values.
// An object that is no PhobDyno has no velocity to read and counts as standing still.
void Refresh(bool update) {
  for (int i = 0; i < MAX_CARS; i++) {
    PhobRoot* car = g_ai.info[i].car.load(std::memory_order_relaxed);
    if (!car) continue;
    AICarInfo& in = g_ai.info[i];
    in.x = car->place.origin.x;
    in.z = car->place.origin.z;
    PhobDyno* d = car->AsDyno();
    in.vx = d ? d->velocity.x : 0.0f;
    in.vz = d ? d->velocity.z : 0.0f;
    // Car numbers from prox_count up have no row in the table: with 5 cars of which 1 is a ghost,
    // only rows 0 to 3 are set.
    if (g_ai.proxer && i < g_ai.prox_count) g_ai.proxer->Set(i, in.x, in.z, in.vx, in.vz);
  }
  if (update && g_ai.proxer) g_ai.proxer->Update();
}

void AddCar(PhobRoot* car, int num, bool ai) {
  Check(car != nullptr, __LINE__, "car");
  CheckNum(num, __LINE__);
  Check(g_ai.info[num].car.load() == nullptr, __LINE__, "car_info[num] == NULL");
  // The kind is stored before the pointer, so AIIsAICar, which loads the pointer first, cannot
  // pair a new car with the previous kind.
  g_ai.info[num].is_ai.store(ai);
  g_ai.info[num].car.store(car);
}

}  // namespace

// ---------------------------------------------------------------- race

int AITrackIndex(int track_number, bool reversed) { return track_number + (reversed ? 8 : 0); }

bool AICheckRace(const AIRaceSetup& s) {
  if (s.track_number < 0) {
    LogError("AIBegin: the race's track is not listed in tracks.tab");
    return false;
  }
  // Ghosts are included in car_count, so one car that is itself a ghost leaves 0 and is refused.
  // Passing this test also means the proximity table gets at least one row.
  if (s.car_count - s.ghost_count <= 0 || s.car_count > MAX_CARS) {
    LogError("AIBegin: a race of %d cars (%d ghosts)", s.car_count, s.ghost_count);
    return false;
  }
  // The race's track, direction and names go into g_ai before the lines are searched, because
  // AILineSearch is handed nothing but a slot number. They stay there when the race is refused.
  g_ai.track_number = s.track_number;
  g_ai.reversed = s.reversed;
  for (int i = 0; i < MAX_CARS; i++)
    snprintf(g_ai.car_names[i], sizeof g_ai.car_names[i], "%s", s.car_names[i] ? s.car_names[i] : "zorvo");
  // Every computer car needs a racing line: refuse the race now rather than
  // stop at the car's first reset.
  for (int i = 0; i < s.car_count; i++) {
    if (!s.ai_car[i]) continue;
    ResIdealLine probe;
    if (!AILineSearch(i, &probe)) {
      LogError("AIBegin: no racing line for computer car %d on this track (%s); the race is refused", i,
               s.reversed ? "reversed" : "forward");
      return false;
    }
  }
  return true;
}

bool AIBegin(const AIRaceSetup& s) {
  // A race still open is ended first, since overwriting the pointer below would leak its table.
  // This comes before the check, so a refused race leaves none running.
  if (g_ai.proxer) AIEnd();
  if (!AICheckRace(s)) return false;
  // A ghost car takes no part in the proximity table; counted from the
  // entries themselves, so that a ghost type with no ghost loses no row.
  int count = s.car_count - s.ghost_count;
  g_ai.prox_count = count;
  g_ai.proxer = new Proxer(count);
  g_ai.begun = true;
  return true;
}

void AIEnd() {
  // An AI car's destructor saves its notes only while learning is on, so the cars of a note-taking
  // race have to be destroyed before this call.
  g_ai.learning = false;
  g_ai.begun = false;
  Check(g_ai.proxer != nullptr, __LINE__, "global");
  delete g_ai.proxer;
  g_ai.proxer = nullptr;
  g_ai.prox_count = 0;
}

bool AIBegun() { return g_ai.begun; }
bool AIRaceReversed() { return g_ai.reversed; }
int AICurrentTrackIndex() { return AITrackIndex(g_ai.track_number, g_ai.reversed); }

const char* AICarName(int car) {
  return car >= 0 && car < MAX_CARS && g_ai.car_names[car][0] ? g_ai.car_names[car] : "zorvo";
}

// Both special names begin with the same four letters, so cutting them would give one code for two
// cars; they get fixed codes instead. Other names keep at most four letters, and the result is
// case-folded.
void AICarCode(const char* name, char out[8]) {
  if (StrCaseCmp(name, "zorvo") == 0)
    snprintf(out, 8, "zorv");
  else if (StrCaseCmp(name, "zorvogt") == 0)
    snprintf(out, 8, "zgt");
  else
    snprintf(out, 8, "%.4s", name);
  for (char* c = out; *c; c++) *c = StrFoldCase(*c);
}

// ---------------------------------------------------------------- per-car table

void AIAddPlayerCar(PhobRoot* car, int num) { AddCar(car, num, false); }
void AIAddNetCar(PhobRoot* car, int num) { AddCar(car, num, false); }
void AIAddAICar(PhobRoot* car, int num) { AddCar(car, num, true); }

void AIRemoveCar(PhobRoot*, int num) {
  CheckNum(num, __LINE__);
  Check(g_ai.info[num].car.load() != nullptr, __LINE__, "car_info[num] != NULL");
  // The slot is cleared by number alone; the pointer passed in is not compared with the one
  // stored.
  g_ai.info[num].car.store(nullptr);
  g_ai.info[num].is_ai.store(false);
}

void AIRequestPlaceCar(int num, float x, float y, float z) {
  if (num < 0 || num >= MAX_CARS) return;
  g_ai.place_at[0] = x, g_ai.place_at[1] = y, g_ai.place_at[2] = z;
  // The number is stored last, with release order, so that whoever takes it also sees the three
  // coordinates written before it.
  g_ai.place_car.store(num, std::memory_order_release);
}

namespace {

void ApplyPlacement() {
  // The exchange empties the request as it reads it, so a request is applied once at most. If the
  // slot is empty or holds something other than a Car, the request is dropped.
  int num = g_ai.place_car.exchange(-1, std::memory_order_acquire);
  if (num < 0) return;
  Car* car = dynamic_cast<Car*>(g_ai.info[num].car.load());
  if (!car) return;
  car->PlaceCar(Point3D{g_ai.place_at[0], g_ai.place_at[1], g_ai.place_at[2]}, Point3D{0, 0, 1});
  if (AICar* ai = dynamic_cast<AICar*>(car)) AICarAccess::Replaced(ai);
  LogReport("AI: car %d placed at %.1f %.1f %.1f", num, (double)g_ai.place_at[0], (double)g_ai.place_at[1],
            (double)g_ai.place_at[2]);
}

}  // namespace

void AIBGUpdate() {
  // Placement comes before the refresh, so that the proximity table is computed from the new
  // position in the same period.
  ApplyPlacement();
  Refresh(true);
}
void AIRefreshCarInfo() { Refresh(false); }

PhobRoot* AIGetCarObject(int num) {
  if (num < 0 || num >= MAX_CARS) return nullptr;
  return g_ai.info[num].car.load();
}

// Stricter than AIGetCarObject, which answers null for a bad number or an empty slot: here both
// are assertions, so callers need a registered car.
bool AIIsAICar(int num) {
  CheckNum(num, __LINE__);
  Check(g_ai.info[num].car.load() != nullptr, __LINE__, "car_info[num] != NULL");
  return g_ai.info[num].is_ai.load();
}

int AIGetProxCount() { return g_ai.prox_count; }
Proxer* AIGetProxer() { return g_ai.proxer; }
bool AIIsLearning() { return g_ai.learning; }
void AISetLearning(bool on) { g_ai.learning = on; }
void AIFrameUpdate() {}

// ---------------------------------------------------------------- strength

int AIGetStrength() { return g_ai.strength; }
void AISetStrength(int level) {
  g_ai.strength = level < 0 ? 0 : level >= AI_STRENGTH_COUNT ? AI_STRENGTH_COUNT - 1 : level;
}

// ---------------------------------------------------------------- per-track table

const AITrackParams& AIGetTrackParams(int index) { return kTrackParams[index & 15]; }
float AIGetFirstLapAdd(int index) { return AIGetTrackParams(index).first_lap_add; }
int AIGetTrackLapTicks() { return AIGetTrackParams(AICurrentTrackIndex()).lap_ticks; }

// ---------------------------------------------------------------- setups

void AILoadCarSetup(CarSetup* setup, const char* car_name, int slot, int track_number, bool reversed) {
  Check(car_name && car_name[0], __LINE__, "_carname");
  // Without the default setup file a generic setup stands in, of which just the first
  // CARSETUP_VALUES bytes are copied.
  if (!CarFileLoadSetupResource(setup, "aidef.ccs")) {
    CarSetup generic;
    CarFileGenericSetup(&generic);
    memcpy(setup, &generic, CARSETUP_VALUES);
  }
  const AIDriverRecord* rec = AIGetDriverRecord(slot);
  const AITrackEntry& te = rec->track[AITrackIndex(track_number, reversed) & 15];
  // Gear ratios from the car file: the wheel's radius over the final drive,
  // times the rev limit, spread by the driver's gear base.
  char set_name[48], cf_name[48];
  snprintf(set_name, sizeof set_name, "%s.car", car_name);
  snprintf(cf_name, sizeof cf_name, "%s.cf", car_name);
  // The result is kept so that the set is unloaded below only if this load succeeded; the car file
  // is tried either way.
  bool loaded_set = ResourceSetTryLoad(set_name);
  CarFile cf;
  if (CarFileLoad(&cf, cf_name, nullptr, 0)) {
    // The setup's final drive is a position between the file's two limits: limits of 3.0 and 5.0
    // with 0.5 give 4.0.
    float fd = cf.final_drive[0] + (cf.final_drive[1] - cf.final_drive[0]) * setup->final_drive;
    // The factor 0.00001 takes millimetres of width times a percentage to metres, so 245 and 45
    // give a sidewall of 0.110 m. The third value is converted from inches and added.
    float r = cf.tire_rear[0] * cf.tire_rear[1] * 0.00001f + cf.tire_rear[2] * kMetresPerInch;
    // A final drive of 0 makes k 0, and with it the computed ratios, instead of dividing by zero.
    float k = fd != 0.0f ? r / fd * cf.limit_rpm * 0.1295748f : 0.0f;
    static const float five[5] = {0.25f, 0.4f, 0.7f, 0.85f, 1.0f};
    static const float six[6] = {0.21f, 0.33f, 0.5f, 0.66f, 0.83f, 1.0f};
    static const float seven[7] = {0.18f, 0.28f, 0.42f, 0.56f, 0.7f, 0.85f, 1.0f};
    // The file's count is bounded by the setup's seven ratio slots.
    int n = cf.num_gears < 0 ? 0 : cf.num_gears > 7 ? 7 : cf.num_gears;
    const float* table = n <= 5 ? five : n == 6 ? six : seven;
    for (int i = 0; i < n; i++) {
      // First gear divides k by a fixed 39, so the first entry of the tables goes unused. With a
      // gear_base of 200 and five gears, second divides by 80 and fifth by 200. Slots from n up
      // keep the ratio the setup came with.
      float g = i == 0 ? 39.0f : te.gear_base * table[i];
      setup->gear_ratio[i] = g != 0.0f ? k / g : 0.0f;
    }
  } else {
    static const float fallback[7] = {2.66f, 1.78f, 1.3f, 1.0f, 0.74f, 0.5f, 0.0f};
    memcpy(setup->gear_ratio, fallback, sizeof fallback);
  }
  if (loaded_set) ResourceSetUnload(set_name);
  // Power is overwritten from the driver's record, while the spoiler values scale what was loaded
  // above.
  setup->power = te.first_factor * rec->gear_factor;
  setup->spoiler[0] *= te.third_factor * rec->setup_factor;
  setup->spoiler[1] *= te.third_factor * rec->setup_factor;
}

// A mass of 100 or less, or a power of 1 or less, leaves the car's own figures, so a record can
// strengthen the engine but not weaken it. A power of 1.1 turns a peak torque of 400 into 440. The
// product is written back in place, so a second call on the same data multiplies again.
void AIAdjustCarData(CarData* data) {
  const AIDriverRecord* rec = AIGetDriverRecord(data->car_number);
  if (rec->mass > 100.0f) data->mass = rec->mass;
  if (rec->power > 1.0f) {
    data->peak_torque *= rec->power;
    data->peak_power *= rec->power;
  }
}
