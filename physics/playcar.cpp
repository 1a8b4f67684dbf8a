// Player car.
#include "physics/playcar.h"

#include <cmath>
#include <cstring>

#include "physics/car_local.h"
#include "physics/input.h"
#include "physics/input_local.h"
#include "physics/phys_assert.h"
#include "physics/physics.h"
#include "physics/physics_api.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "useful/options.h"

using namespace pv;

// Feeds the local driver's input into a LocalCar and reports the outcome. Construction reads the
// CONTROL and SOUND options and registers the car with the AI services; the destructor removes it
// again. Step sets steering, pedals, gear and clutch before Car::Step, then fills the telemetry
// and runs the spotter, so both read the state after the tick. Gear changes made on the car's side
// are written back with DriverSetGear.
PhobRoot* PlayCarMake(const PhobData* d, int off) { return new PlayCar(d, off); }

PlayCar::PlayCar(const PhobData* data, int off) : LocalCar(data, off) {
  PHYS_ASSERT(data->size >= (uint32_t)PLAYCAR_DATA_SIZE, "playcar", "data->size >= sizeof(PlayCarData)");
  realism = PhysicsGetRealism();
  int tc = 1, ab = 1, yc = 0;
  bool opts = OptNumItems() > 0;  // no options table: the defaults
  if (opts) {
    OptGetInt("CONTROL", "traction_control", &tc);
    OptGetInt("CONTROL", "abs_braking", &ab);
    OptGetBool("CONTROL", "auto_shifting", &auto_shifting);
    OptGetBool("CONTROL", "auto_clutch", &auto_clutch);
    OptGetInt("CONTROL", "yaw_control", &yc);
  }
  // Automatic shifting forces the automatic clutch on, whatever the auto_clutch option said.
  if (auto_shifting) auto_clutch = true;
  SetTractionControl(tc < 0 ? 0 : (tc > 2 ? 2 : tc));
  SetABS(ab < 0 ? 0 : (ab > 2 ? 2 : ab));
  clutch_help = auto_clutch;
  yaw_control = yc < 0 ? 0 : (yc > 2 ? 2 : yc);
  if (DriverThrottleIsDigital()) {
    CarPartsOf(*this).digital_throttle = 1;
    for (Wheel& w : CarPartsOf(*this).wheels) w.digital_throttle = 1;
  }
  // A gearbox with no gears is passed on as 1.
  DriverSetGearCount(CarPartsOf(*this).gearbox.num_gears > 0 ? CarPartsOf(*this).gearbox.num_gears : 1);
  PhysGetServices().AIAddPlayerCar(this, car_number);
  for (int i = 0; i < WHEEL_MAX; i++) {
    float boost = PhysGetServices().HackGripBoost();
    PHYS_ASSERT(boost >= 0.1f, "playcar", "boost >= .1f");
  }
  spotter_state = last_spotter_state = 0;
  if (opts) OptGetBool("SOUND", "spotter", &spotter);
  if (spotter && sound_has_begun()) {
    static const char* const kNames[4] = {"cclear.sfx", "cleft.sfx", "cright.sfx", "cboth.sfx"};
    // The index is the state's bit mask, so LEFT | RIGHT = 3 picks cboth.sfx. With the spotter off
    // or no sound begun, the entries stay null.
    for (int i = 0; i < 4; i++) spotter_sounds[i] = SoundCreateCar(kNames[i], SNDCLASS_GEARCHANGE, car_number);
    if (spotter_sounds[SPOTTER_LEFT]) spotter_sounds[SPOTTER_LEFT]->SetPan(-0.5f);
    if (spotter_sounds[SPOTTER_RIGHT]) spotter_sounds[SPOTTER_RIGHT]->SetPan(0.5f);
  }
  last_spotter_change = 0.0f;
}

PlayCar::~PlayCar() {
  PhysGetServices().AIRemoveCar(this, car_number);
  for (GameSoundCar*& s : spotter_sounds) {
    delete s;
    s = nullptr;
  }
}

// Projects the offset on the car's axes and tests it against a box beside the car. An offset 2
// ahead and 3 to the right gives SPOTTER_RIGHT; 0.5 to the right gives 0, as that car is nearly in
// line.
int SpotterSide(const Point3D& d, const Point3D& fwd, const Point3D& right) {
  float a = dot(d, fwd);
  if (!(a > -5.0f && a < 4.0f)) return 0;
  float s = dot(d, right);
  if (s > 0.7f && s < 7.0f) return SPOTTER_RIGHT;
  if (s > -7.0f && s < -0.7f) return SPOTTER_LEFT;
  return 0;
}

void PlayCar::StepSpotter(float now) {
  Point3D fwd = row(place, 2), right = row(place, 0);
  bool moving = row(place, 1).y > 0.0f && dot(velocity, fwd) > 3.0f;
  // Upside down or at 3 and below forward, the state is cleared silently, without the all-clear
  // sound.
  if (!moving) {
    spotter_state = last_spotter_state = 0;
    return;
  }
  // Holds a new call back until more than 0.5 s after the last change, so a car at the box's edge
  // does not cause chatter.
  if (!spotter || !(now - last_spotter_change > 0.5f)) return;
  int state = 0;
  for (int i = 0; i < MAX_CARS; i++) {
    PhobRoot* o = FindCar(i);
    if (!o || o == this || !o->IsSolid()) continue;
    // Sides accumulate over the cars: one left and one right give 1 | 2 = 3.
    state |= SpotterSide(sub(o->place.origin, place.origin), fwd, right);
  }
  spotter_state = state;
  if (state != last_spotter_state) {
    last_spotter_state = state;
    last_spotter_change = now;
    if (GameSoundCar* s = spotter_sounds[state]) s->RequestPlay(false);
  }
}

void PlayCar::Reset() {
  Car::Reset();
  // The input side keeps its own gear, which a manual Step copies to the gearbox, so it must
  // return to 0 too.
  DriverSetGear(0);
}

void PlayCar::PlaceCar(const Point3D& pos, const Point3D& dir) {
  LocalCar::PlaceCar(pos, dir);
  DriverSetGear(0);
}

// Uses flag bits 0 and 1, set by Step; the buffer needs at least 6 bytes for "Brake" and its
// terminator.
char* PlayCar::GetStatusText(char* buffer) {
  static const char* kText[4] = {"", "Brake", "Gas", "Both"};
  strcpy(buffer, kText[flags & 3]);
  return buffer;
}

void PlayCar::Step() {
  Point3D fwd = row(place, 2);
  SetSteer(DriverGetSteer(fabsf(dot(velocity, fwd))));
  SetThrottle(PhysGetServices().HackThrottleBoost() * DriverGetThrottle());
  SetBrake(DriverGetBrake());
  SetEBrake(DriverGetEBrake());
  if (DriverReverse()) {
    SetGear(-1);
    // Replaces the boosted throttle set above with the plain one, at least 0.3 even with the pedal
    // released.
    SetThrottle(fmaxf(DriverGetThrottle(), 0.3f));
  } else if (auto_shifting) {
    AutoShift();
  } else {
    // With a manual clutch, a gear request counts only while engagement is below 0.9.
    if (auto_clutch || CarPartsOf(*this).clutch.engagement < 0.9f) {
      int g = DriverGetGear();
      if (g < -1) g = -1;
      if (g > CarPartsOf(*this).gearbox.num_gears) g = CarPartsOf(*this).gearbox.num_gears;
      SetGear(g);
    }
    // Writes back the gear really selected, so a refused request does not linger and engage later.
    DriverSetGear(CarPartsOf(*this).gearbox.gear_selected);
  }
  SetClutch(DriverGetClutch());
  if (DriverHelp()) CarAirlift(this);
  flags = (flags & ~3u) | (brake > 0.1f ? 1u : 0u) | (CarPartsOf(*this).engine.filtered_throttle > 0.4f ? 2u : 0u);
  float now = PhysicsGetTime();
  if (DriverAirlift()) {
    if (airlift_time == 0.0f) {
      CarPartsOf(*this).being_put_back = 1;
      if (Deity* d = DeityCurrent()) d->ResetCar(car_number, this);
      // Zero means no airlift in progress, so a start at time 0 is stored as 1e-6; otherwise the
      // reset would repeat next tick.
      airlift_time = now > 0.0f ? now : 1e-6f;
    } else if (now - airlift_time > 0.1f) {
      // This far-off time keeps the difference negative, so nothing more happens until the control
      // is released.
      airlift_time = 123456792.0f;
    }
  } else {
    airlift_time = 0.0f;
    CarPartsOf(*this).being_put_back = 0;
  }
  SetHorn(DriverHorn());
  DriverSetForce(CarPartsOf(*this).aligning_torque, CarPartsOf(*this).long_g, CarPartsOf(*this).vert_g);
  CarPartsOf(*this).look_value = DriverGetLook();
  CarPartsOf(*this).look_back = DriverLookBack() ? 1 : 0;
  if (CarPartsOf(*this).engine.stalled && CarPartsOf(*this).clutch.engagement < 0.01f) CarPartsOf(*this).engine.Start();
  // Overrides the driver's pedals, so it must follow the input above and precede Car::Step.
  if (race_state == CAR_RACE_FINISHED) {
    SetThrottle(0.0f);
    SetBrake(0.2f);
  }
  if (CarPartsOf(*this).is_plane) CarPartsOf(*this).elevator = DriverGetShiftAxis();
  Car::Step();
  if (ReplayTelemetry* t = PhysTaskGetTelemetry()) {
    Deity* d = DeityCurrent();
    t->line_position = d ? d->GetLinePosition(car_number) : 0;
    t->laps = (uint8_t)(d ? d->GetLapsDone(car_number) : 0);
    t->speed = CarPartsOf(*this).drive_speed;
    t->lateral_g = CarPartsOf(*this).lat_g;
    t->longitudinal_g = CarPartsOf(*this).long_g;
  }
  StepSpotter(now);
}
