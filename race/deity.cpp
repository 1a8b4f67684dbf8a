// The referee factory and the reset rule.
#include "race/deity.h"

#include <atomic>

#include "physics/physics_api.h"
#include "race/deity_local.h"
#include "useful/log.h"

namespace {

// Holds a referee maker for an event type, builds the current referee from a race's options, and
// applies the reset rule. Makers must be registered before DeityFactory runs, because an empty
// slot panics there. The referee it publishes in g_deity stays current until DeityDestroy deletes
// it.
std::atomic<DeityMaker> g_makers[EV_COUNT];
std::atomic<RaceOffLineTest> g_off_line{nullptr};

class BaseDeity : public Deity {
 public:
  explicit BaseDeity(const GameOptions& o) : Deity(o) {}
  void AddLocalCar(int, PhobRoot*) override {}
  void AddNetCar(int, PhobRoot*) override {}
  void AddCheckpoint(CheckPoint*) override {}
  void UpdateCar(int, PhobRoot*) override {}
};

}  // namespace

void DeityRegister(int event_type, DeityMaker maker) {
  if (event_type < 0 || event_type >= EV_COUNT) LogPanic("DeityRegister: event type %d out of range", event_type);
  g_makers[event_type].store(maker);
}

bool DeityHasReferee(int event_type) {
  return event_type >= 0 && event_type < EV_COUNT && g_makers[event_type].load() != nullptr;
}

void DeityFactory(const GameOptions* options) {
  // This clears the pointer without deleting the referee, so DeityDestroy has to come first.
  g_deity.store(nullptr);
  GameOptions o = options ? *options : GameOptions();
  DeityMaker make = DeityHasReferee(o.event_type) ? g_makers[o.event_type].load() : nullptr;
  if (!make) LogPanic("Unknown event type: %d", o.event_type);
  Deity* d = make(o);
  if (!d) LogPanic("The referee of event type %d could not be made", o.event_type);
  // Published before Restart, so code that Restart reaches through g_deity finds the new referee.
  g_deity.store(d);
  d->Restart();
}

void DeityDestroy() {
  // g_deity is already null while the destructor runs.
  Deity* d = g_deity.exchange(nullptr);
  delete d;
}

Deity* DeityMakeBase(const GameOptions& options) { return new BaseDeity(options); }

void RaceSetOffLineTest(RaceOffLineTest test) { g_off_line.store(test); }

bool RaceCarNeedsReset(PhobRoot* obj) {
  Car* car = dynamic_cast<Car*>(obj);
  if (!car || car->just_placed || car->race_state != CAR_RACE_RACING) return false;
  if (car->type == PHOB_ACAR) return true;
  // Row 1 is the car's up axis; its y turns negative past a 90 degree tilt.
  if (pv::row(car->place, 1).y < 0.0f) return true;
  if (car->HasBentWheel()) return true;
  RaceOffLineTest off_line = g_off_line.load();
  return off_line && off_line(car);
}
