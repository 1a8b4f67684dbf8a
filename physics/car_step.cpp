// The car's step, stage by stage, its driving aids and its controls.
#include <cmath>

#include "physics/car.h"
#include "physics/car_local.h"
#include "physics/car_util.h"
#include "physics/carmgr.h"
#include "physics/phobdyno_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_replay.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/racedefs.h"
#include "physics/terrain.h"

using namespace pv;

namespace {
// Placing: the bounce of a car just put down is damped at a point 2 m above
// its origin (per second, times its mass).
const Point3D kPlacingDampPoint = {0.0f, 2.0f, 0.0f};
constexpr float kPlacingDamping = 4.4145f;
// Fading in: solidity (t^2 / 36 + 0.15) / 1.15 over the first 6 s, solid
// after; held back while another car is within 200 in (squared, m^2).
constexpr float kFadeInEnd = 6.2f;
constexpr float kFadeInSolid = 6.0f;
constexpr float kSolidityGrowth = 0.027777778f;
constexpr float kSolidityStart = 0.15f;
constexpr float kSolidityScale = 0.8695652f;
constexpr float kFadeInClearance2 = 25.806398f;

// A stalled engine restarts once the clutch is (almost) out.
constexpr float kRestartEngagement = 0.01f;
// The aircraft's clutch closes fully above this engine speed (rpm).
constexpr float kPlaneClutchRpm = 2000.0f;
// The handbrake counts as pulled above this.
constexpr float kHandbrakeOn = 0.1f;
// Wheel and engine heat: every 8 ticks, over their 0.128 s.
constexpr int kHeatEveryTicks = 8;
constexpr float kHeatStep = 0.128f;

// 1 / 9.81: accelerations in g.
constexpr float kGPerMetrePerSecond2 = 0.101936795f;
// The g meters: 0.9 of the last value and 0.1 of the new one (in g).
constexpr float kGFilterKeep = 0.9f;
constexpr float kGFilterNew = 0.0101936795f;
// Below this squared horizontal part of the heading the g meters hold.
constexpr float kLevelHeading2 = 0.001f;

// The aircraft's control surfaces (rad): 5 degrees of aileron at full
// steering, 2 degrees of wing incidence, 7 degrees of elevator.
constexpr float kAileronPerSteer = 0.08726646f;
constexpr float kWingIncidence = 0.034906585f;
constexpr float kElevatorPerInput = 0.12217305f;

// The car's wake: a 5 m ball 2.5 m behind its rear point.
constexpr float kWakeRadius = 5.0f;
constexpr float kWakeBehind = 2.5f;

// Without damage, a hit car is repaired this long after the hit (s).
constexpr float kRepairDelay = 2.0f;
}  // namespace

float Car::SetSteer(float target) {
  float d = target - steer;
  // Within a step (and float rounding of it) the target is reached exactly.
  steer = Clampf(fabsf(d) <= 0.08f + 1e-6f ? target : steer + Clampf(d, -0.08f, 0.08f), -1.0f, 1.0f);
  if (parts_->is_plane) {
    parts_->wheels[WHEEL_LR].steer_input = parts_->wheels[WHEEL_RR].steer_input = -max_steer * steer;
  } else {
    parts_->wheels[WHEEL_LF].steer_input = parts_->wheels[WHEEL_RF].steer_input = max_steer * steer;
  }
  return steer;
}

void Car::SetTractionControl(int level) {
  for (Wheel& w : parts_->wheels) w.traction_control = level;
}
void Car::SetABS(int level) {
  for (Wheel& w : parts_->wheels) w.abs = level;
}
void Car::SetGear(int n) {
  parts_->gearbox.Select(n);
  parts_->gear_selected = parts_->gearbox.gear_selected;
}
int Car::PickGear() {
  PHYS_ASSERT(clutch_help, "car", "clutch_help");
  parts_->gearbox.hold_torque = HoldTorque();
  parts_->gear_selected = parts_->gearbox.PickGear();
  return parts_->gear_selected;
}
float Car::HoldTorque() const {
  float a = parts_->air_velocity.z;
  float drag = drag_long * a * fabsf(a) + (wing_drag_front + wing_drag_rear) * Speed() * CarForwardSpeed(*this);
  for (const Wheel& w : parts_->wheels) drag += w.rolling_force;
  // From the driven wheels' force to the gearbox output.
  return FMax(0.0f, drag) * drive_speed_factor / 0.10471976f;
}
float Car::GetThrottle() { return PhysReplayPlayMode() ? throttle : parts_->engine.filtered_throttle; }

WheelView& Car::GetWheel(int i) { return parts_->wheels[i]; }
const WheelView& Car::GetWheel(int i) const { return parts_->wheels[i]; }

bool Car::HasBentWheel() const {
  for (const Wheel& w : parts_->wheels)
    if (w.bent) return true;
  return false;
}
int Car::IsSliding() const {
  int m = 0;
  for (int i = 0; i < WHEEL_MAX; i++)
    if (parts_->wheels[i].slide > 1.45f) m |= 1 << i;
  return m;
}
int CarWheelsOnGround(const Car& car) {
  int n = 0;
  for (const Wheel& w : CarPartsOf(car).wheels) n += w.contact ? 1 : 0;
  return n;
}
float Car::Speed() const { return len(velocity); }
float CarForwardSpeed(const Car& car) { return dot(car.velocity, row(car.place, 2)); }

void Car::YawControl(float* b) {
  if (yaw_control == 0) return;
  float sp = Speed();
  if (sp < 0.8888889f) return;
  float w = tanf(max_steer * steer) * sp / (front_axle_z - rear_axle_z);
  float Y = dot(angular_velocity, row(place, 1));
  float e = w - Y;
  float g1 = yaw_control == 1 ? 0.5f : 5.0f, g2 = 5.0f;
  if (Y > 0.0f) {
    if (e > 0.0f)
      b[3] = FMax(b[3], e * g1);
    else
      b[0] = FMax(b[0], -e * g2);
  } else {
    float ep = -e;
    if (ep > 0.0f)
      b[2] = FMax(b[2], ep * g1);
    else
      b[1] = FMax(b[1], -ep * g2);
  }
}

void CarAirlift(Car* car) {
  if (car->just_placed || car->race_state == CAR_RACE_GRID || car->race_state == CAR_RACE_FINISHED) return;
  Point3D up = row(car->place, 1), right = row(car->place, 0);
  Point3D O = car->place.origin;
  // On its wheels there is nothing to right: a lift ahead of the car would
  // only throw it over (putting it back on the track is the airlift's job).
  if (up.y > 0.2f) return;
  if (up.y <= -0.8f) {
    Point3D F = right;
    VectorNormalize(&F);
    F = scale(F, 40000.0f);
    DynoAccess::AddForce(car, F, add(O, mk(0, 1, 0)));
    DynoAccess::AddForce(car, mk(-F.x, F.y, -F.z), add(O, mk(0, -3, 0)));
  } else {
    Point3D d = mk(-up.x, up.y, -up.z);
    VectorNormalize(&d);
    DynoAccess::AddForce(car, scale(d, 40000.0f), add(O, mk(0, 1, 0)));
  }
}

void Car::ApplyForce(const Point3D& f, const Point3D& p, int) {
  float s2 = len2(velocity);
  if (s2 > 4.0f) parts_->scrape_energy += len2(f) * (s2 > 10.0f ? 1.0f : (s2 - 4.0f) * 0.16666667f);
  DynoAccess::AddForce(this, f, p);
}

void Car::DrivingHelp() {
  if (realism >= 2) return;
  Point3D up = row(place, 1), fwd = row(place, 2), right = row(place, 0);
  if (CarWheelsOnGround(*this) <= 2 || parts_->wheels[WHEEL_LF].bent || parts_->wheels[WHEEL_RF].bent ||
      dot(velocity, fwd) <= 0.1f)
    return;
  float Y = dot(angular_velocity, up);
  float s2 = len2(velocity);
  if (realism == 1) {
    float g = s2 < 1.0f ? 2.0f * s2 : 2.0f;
    for (int i = 0; i < WHEEL_MAX; i++)
      if (parts_->wheels[i].slide > 0.1f) g *= WheelIsFront(i) ? 0.9f : 1.3f;
    float a = Clampf(fabsf(Y) * 2.5f, 0.2f, 1.0f);
    float F = (max_steer * steer * g * 0.1f - 0.05f * Y) * 1000.0f;
    DynoAccess::AddForce(this, scale(right, F), add(place.origin, scale(fwd, 70.0f * a)));
  } else {
    float g = 1.0f;
    for (int i = 0; i < WHEEL_MAX; i++) {
      if (!(parts_->wheels[i].slide > 0.1f)) continue;
      if (WheelIsFront(i))
        g *= 0.9f;
      else
        Y *= 1.3f;
    }
    float a = Clampf(fabsf(Y) * 2.5f, 0.4f, 1.0f);
    if (s2 < 177.77777f) {
      a *= s2 * 0.005625f;
      g *= s2 * 0.005625f;
    }
    float s = max_steer * steer * g * 0.9f;
    a *= 0.99f;
    Point3D d = velocity;
    if (s2 > 1.0f) d = scale(d, 1.0f / sqrtf(s2));
    if (dot(fwd, d) < 0.98f) {
      Y *= 0.2f;
      s *= 0.5f;
    }
    DynoAccess::AddForce(this, scale(right, a * (s * 1000.0f - Y * 140.0f)), add(place.origin, scale(fwd, 70.0f)));
  }
}

void Car::Step() {
  if (frozen) {
    velocity = angular_velocity = force = DynoAccess::Torque(this) = zero();
    return;
  }
  float now = PhysicsGetTime();
  StepPlacing(now);
  StepHorn();
  if (!StepFallRecovery()) return;
  float thr = StepDrivetrain();
  StepBrakes();
  StepWheels();
  DrivingHelp();
  StepAntiRollBars();
  StepAero();
  if (parts_->is_plane) StepControlSurfaces();
  fuel = FMax(0.0f, fuel - fuel_rate * thr * PHYS_TICK_S);
  PhobDyno::Step();
  StepWake();
  StepGForces();
  if (CarWheelsOnGround(*this) == 4 && IsSliding() == 0) top_speed = FMax(top_speed, Speed());
  if (!PhysicsDamageOn() && parts_->hit_flag && now > parts_->hit_time + kRepairDelay) Repair();
  if (Deity* d = DeityCurrent()) d->UpdateCar(car_number, this);
}

// Held on the grid; just placed, settled and its bounce damped; fading in
// from ghostly to solid over its first seconds, the fade held back while
// another car is close.
void Car::StepPlacing(float now) {
  if (race_state == CAR_RACE_GRID) {
    clutch_input = 0.0f;
    brake = 1.0f;
    velocity.x = velocity.z = 0.0f;
  }
  if (just_placed) {
    if (CarWheelsOnGround(*this) > 2) Settle();
    Point3D bp = kPlacingDampPoint, wp;
    PointToWorld(&wp, &bp);
    float vy = DynoAccess::PointVelocity(this, wp).y;
    DynoAccess::AddForce(this, mk(0.0f, -kPlacingDamping * mass * vy, 0.0f), wp);
  }
  float t = now - parts_->placed_time;
  if (t < kFadeInEnd) {
    solidity = t > kFadeInSolid ? 1.0f : (t * t * kSolidityGrowth + kSolidityStart) * kSolidityScale;
    for (int i = 0; i < MAX_CARS; i++) {
      PhobRoot* o = FindCar(i);
      if (!o || o == this) continue;
      if (len2(sub(o->place.origin, place.origin)) < kFadeInClearance2) {
        parts_->placed_time += PHYS_TICK_S;
        break;
      }
    }
  }
}

// Below the fall limit the referee puts the car back; without one it is
// frozen where it is. False when frozen.
bool Car::StepFallRecovery() {
  if (place.origin.y < CAR_FALL_LIMIT) {
    Deity* d = DeityCurrent();
    bool put_back = d && d->ResetCar(car_number, this);
    if (!put_back && place.origin.y < CAR_FALL_LIMIT) {
      frozen = 1;
      velocity = angular_velocity = force = DynoAccess::Torque(this) = zero();
      return false;
    }
  }
  return true;
}

// The engine restarted when stalled, the throttle and clutch to the
// gearbox, the clutch stepped. Returns the throttle the engine takes.
float Car::StepDrivetrain() {
  parts_->aligning_torque = 0.0f;
  if (parts_->engine.stalled && parts_->clutch.engagement < kRestartEngagement) parts_->engine.Start();
  float thr = parts_->engine.starting ? 1.0f : throttle;
  parts_->gearbox.SetThrottle(thr);
  parts_->gearbox.SetClutchInput(Clampf(clutch_input, 0.0f, 1.0f));
  parts_->gearbox.Update(clutch_help);
  parts_->drive_speed = parts_->gearbox.driven->GetSpeed() * drive_speed_factor;
  parts_->engine_starting = parts_->engine.starting;
  if (parts_->is_plane && rpm > kPlaneClutchRpm) parts_->clutch.Set(1.0f);
  parts_->clutch.Update();
  return thr;
}

// The pedal or the handbrake, whichever is harder, through the yaw
// control; the handbrake locks the rear wheels (a negative input).
void Car::StepBrakes() {
  float b = FMax(brake, ebrake);
  float br[4] = {b, b, b, b};
  YawControl(br);
  if (ebrake > kHandbrakeOn) {
    br[2] = -br[2];
    br[3] = -br[3];
  }
  for (int i = 0; i < WHEEL_MAX; i++) parts_->wheels[i].brake_input = Clampf(br[i], -1.0f, 1.0f);
}

// The four wheels together, their and the engine's heat every few ticks,
// and what the car reports of them.
void Car::StepWheels() {
  static_assert(WHEEL_MAX == 4);
  Wheel::StepFour(parts_->wheels, this);
  if (++heat_counter >= kHeatEveryTicks) {
    heat_counter = 0;
    for (Wheel& w : parts_->wheels) w.Heat(kHeatStep);
    parts_->engine.Heat(kHeatStep);
  }
  rpm = parts_->engine.speed;
  parts_->aligning_torque = parts_->wheels[WHEEL_LF].aligning + parts_->wheels[WHEEL_RF].aligning;
  parts_->gear_selected = parts_->gearbox.gear_selected;
  parts_->gear_engaged = parts_->gearbox.gear_engaged;
}

void Car::StepAntiRollBars() {
  for (int left : {WHEEL_LF, WHEEL_LR}) {
    Wheel &l = parts_->wheels[left], &r = parts_->wheels[WheelAcross(left)];
    float F =
        (l.contact || r.contact) ? (l.compression - r.compression) * (left == WHEEL_LF ? arb_front : arb_rear) : 0.0f;
    l.arb_force = F;
    r.arb_force = -F;
  }
}

// Body drag against the air (the wake of a car ahead taken off) and the
// wings' downforce and drag.
void Car::StepAero() {
  const Matrix& R = mat(place);
  Point3D uvel = sub(velocity, parts_->wake_wind);
  Point3D ac;
  PointToWorld(&ac, &aero_centre);
  if (CarWheelsOnGround(*this) > 1) {
    parts_->air_velocity = to_body(uvel, R);
    Point3D v = parts_->air_velocity;
    Point3D fb = mk(-v.x * fabsf(v.x) * drag_side, -v.y * fabsf(v.y) * drag_vert, -v.z * fabsf(v.z) * drag_long);
    DynoAccess::AddForce(this, to_world(fb, R), ac);
  } else {
    float ux = dot(uvel, row(R, 0)), uy = dot(uvel, row(R, 1)), uz = dot(uvel, row(R, 2));
    float Rr =
        sqrtf(uy * uy * drag_vert * drag_vert + uz * uz * drag_long * drag_long + ux * ux * drag_side * drag_side);
    DynoAccess::AddForce(this, scale(uvel, -Rr), ac);
  }
  float p = dot(row(R, 2), velocity), sp = len(velocity);
  Point3D upx = row(R, 1);
  Point3D ff = sub(scale(upx, p * p * lift_front), scale(velocity, wing_drag_front * sp));
  Point3D fr = sub(scale(upx, p * p * lift_rear), scale(velocity, wing_drag_rear * sp));
  Point3D fpw, rpw;
  PointToWorld(&fpw, &parts_->front_point);
  PointToWorld(&rpw, &parts_->rear_point);
  DynoAccess::AddForce(this, ff, fpw);
  DynoAccess::AddForce(this, fr, rpw);
  aero_g = (ff.y / mass + fr.y / mass) * -kGPerMetrePerSecond2;
}

// Ailerons from the steering, elevator from its input, rudder fixed.
void Car::StepControlSurfaces() {
  parts_->surfaces[0]->deflection = steer * kAileronPerSteer + kWingIncidence;
  parts_->surfaces[1]->deflection = kWingIncidence - steer * kAileronPerSteer;
  parts_->surfaces[2]->deflection = parts_->elevator * -kElevatorPerInput;
  parts_->surfaces[3]->deflection = 0.0f;
  for (LiftSurface* w : parts_->surfaces) w->Update();
}

// The car's own wake for the cars behind: a ball behind its rear.
void Car::StepWake() {
  parts_->wake_wind = zero();
  parts_->wake_radius = kWakeRadius;
  PointToWorld(&parts_->wake_point, &parts_->rear_point);
  parts_->wake_point = sub(parts_->wake_point, scale(row(place, 2), kWakeBehind));
}

// Lateral, longitudinal and vertical acceleration in g, filtered, along the
// heading; not while the nose points straight up or down.
void Car::StepGForces() {
  Point3D f = row(place, 2);
  if (f.z * f.z + f.x * f.x > kLevelHeading2) {
    Point3D s = mk(f.z, 0.0f, -f.x), hh = mk(f.x, 0.0f, f.z);
    VectorNormalize(&s);
    VectorNormalize(&hh);
    Point3D a = DynoAccess::Acceleration(this);
    parts_->lat_g = kGFilterKeep * parts_->lat_g + kGFilterNew * dot(a, s);
    parts_->long_g = kGFilterKeep * parts_->long_g + kGFilterNew * dot(a, hh);
    parts_->vert_g = kGFilterKeep * parts_->vert_g + kGFilterNew * dot(a, row(place, 1));
  }
}

void Car::Common() {
  CommonSounds();
  if (car_number >= 0) {
    char text[CARMGR_STATUS_SIZE];
    text[0] = 0;
    GetStatusText(text);
    text[sizeof text - 1] = 0;
    CarMgrSetStatusText(car_number, text);
  }
}

void PhysCarWakes() {
  // Each car's place and wake are gathered first, so that the pairs read
  // them from one small table rather than from the cars.
  struct Wake {
    Point3D origin, point, velocity;
    float r2;
  };
  Car* cars[MAX_CARS];
  Wake w[MAX_CARS];
  int n = 0;
  for (int i = 0; i < MAX_CARS; i++)
    if (Car* c = CarByNumber(i)) {
      const auto& p = CarPartsOf(*c);
      w[n] = Wake{c->place.origin, p.wake_point, c->velocity, p.wake_radius * p.wake_radius};
      cars[n++] = c;
    }
  for (int i = 0; i < n; i++) {
    Point3D wind = CarPartsOf(*cars[i]).wake_wind;
    for (int k = 0; k < n; k++) {
      if (k == i || w[k].r2 <= 0.0f) continue;
      float d2 = len2(sub(w[i].origin, w[k].point));
      if (d2 < w[k].r2) wind = add(wind, scale(w[k].velocity, (w[k].r2 - d2) / w[k].r2));
    }
    CarPartsOf(*cars[i]).wake_wind = wind;
  }
}
