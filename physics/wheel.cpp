// Wheel and suspension.
#include "physics/wheel_local.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "physics/car.h"
#include "physics/car_local.h"
#include "physics/phobdyno_local.h"
#include "physics/phobroot_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_api.h"
#include "physics/physics_local.h"
#include "physics/surface.h"
#include "physics/surface_local.h"
#include "physics/terrain.h"
#include "physics/terrain_local.h"
#include "physics/tire.h"
#include "physics/volume.h"
#include "physics/volume_local.h"
#include "sound/sound_api.h"
#include "useful/units.h"

using namespace pv;

namespace {
// Stands in for a missing mount offset, so *mount_offset can be read without a null test.
const Point3D kZero = {0.0f, 0.0f, 0.0f};
// A NaN fails both tests and comes back unchanged; Clamp4 behaves the same way.
float Clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Zero counts as negative, so the result is 1 or -1 and cannot cancel a product.
float Sign(float v) { return v > 0.0f ? 1.0f : -1.0f; }

#if defined(__SSE2__)
// Four floats, one a wheel, with the scalar code's operations lane by lane:
// IEEE add, multiply, divide and square root give each lane what the
// scalar operation gives, and the selects below are the scalar tests.
struct F4 {
  __m128 v;
  F4() = default;
  F4(__m128 x) : v(x) {}
  // Being implicit, it lets a plain constant stand in a lane expression, as in S * 0.6666667f.
  F4(float x) : v(_mm_set1_ps(x)) {}
};
inline F4 operator+(F4 a, F4 b) { return _mm_add_ps(a.v, b.v); }
inline F4 operator-(F4 a, F4 b) { return _mm_sub_ps(a.v, b.v); }
inline F4 operator*(F4 a, F4 b) { return _mm_mul_ps(a.v, b.v); }
inline F4 operator/(F4 a, F4 b) { return _mm_div_ps(a.v, b.v); }
// Flips the sign bit, so 0 becomes -0 as with the scalar minus; subtracting from zero would give
// +0.
inline F4 operator-(F4 a) { return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f)); }
inline F4 Sqrt(F4 a) { return _mm_sqrt_ps(a.v); }
inline F4 Abs(F4 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v); }
inline F4 CopySign(F4 mag, F4 sgn) {
  __m128 m = _mm_set1_ps(-0.0f);
  return _mm_or_ps(_mm_andnot_ps(m, mag.v), _mm_and_ps(m, sgn.v));
}
// The comparisons give all ones or all zeros in a lane, which is the mask Sel needs. A NaN operand
// makes Gt, Lt and Eq false.
inline __m128 Gt(F4 a, F4 b) { return _mm_cmpgt_ps(a.v, b.v); }
inline __m128 Lt(F4 a, F4 b) { return _mm_cmplt_ps(a.v, b.v); }
inline __m128 Eq(F4 a, F4 b) { return _mm_cmpeq_ps(a.v, b.v); }
inline __m128 IsNan(F4 a) { return _mm_cmpunord_ps(a.v, a.v); }
// m ? a : b, lane by lane.
inline F4 Sel(__m128 m, F4 a, F4 b) { return _mm_or_ps(_mm_and_ps(m, a.v), _mm_andnot_ps(m, b.v)); }
// A NaN on one side loses to the number on the other: if b is NaN the mask picks a, and if a is
// NaN the comparison fails and picks b.
inline F4 Max4(F4 a, F4 b) { return Sel(_mm_or_ps(Gt(a, b), IsNan(b)), a, b); }             // FMax
inline F4 Clamp4(F4 v, F4 lo, F4 hi) { return Sel(Lt(v, lo), lo, Sel(Gt(v, hi), hi, v)); }  // Clampf
inline float Lane(F4 a, int i) {
  alignas(16) float f[4];
  _mm_store_ps(f, a.v);
  return f[i];
}

// TireAtan, four at a time.
inline F4 Atan4(F4 x) {
  F4 a = Abs(x);
  // Folds the argument into a small range where the polynomial is accurate, using atan(a) = pi/2 +
  // atan(-1/a) or pi/4 + atan((a - 1)/(a + 1)). For a = 1 the middle case gives num = 0, so t = 0
  // and the result is 0.7853982.
  __m128 big = Gt(a, 2.4142135f), mid = Gt(a, 0.41421357f);
  F4 num = Sel(big, -1.0f, Sel(mid, a - 1.0f, a));
  F4 den = Sel(big, a, Sel(mid, a + 1.0f, 1.0f));
  F4 y = Sel(big, 1.5707964f, Sel(mid, 0.7853982f, 0.0f));
  F4 t = num / den;
  F4 z = t * t;
  y = y +
      ((((F4(8.05374449538e-2f) * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z - 3.33329491539e-1f) * z * t + t);
  // The work was done on the magnitude; arctangent is odd, so the sign of x goes back on at the
  // end.
  return CopySign(y, x);
}

// Four vectors stored by component: lane i of x, y and z together is the vector of wheel i.
struct V4 {
  F4 x, y, z;
};
inline V4 Add(const V4& a, const V4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V4 Sub(const V4& a, const V4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V4 Scale(const V4& a, F4 s) { return {a.x * s, a.y * s, a.z * s}; }
inline F4 Dot(const V4& a, const V4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V4 Cross(const V4& a, const V4& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
#endif
}  // namespace

Wheel::Wheel() {
  mount = rest_offset = velocity = mount_world = tire_force = body_force = contact_point = prev_roll_axis = zero();
  // Unit directions in the car's axes, so a read before Setup or Geometry gets a direction and not
  // a zero vector.
  heading = mk(0, 0, 1);
  anti_axis = anti_axis_world = mk(0, 1, 0);
  mount_offset = &kZero;
}

// The wheel owns the tire passed to Setup, so two wheels must not share one. tire_sound may be
// null, which delete accepts.
Wheel::~Wheel() {
  delete tire_sound;
  TireDestroy(tire);
}

void Wheel::UpdateSound() {
  if (tire_sound) tire_sound->Update();
}

// Converts the car's figures to metres, newtons and radians. car->mass must be set beforehand,
// since spring travel, mount height and rolling resistance derive from the static load L.
void Wheel::Setup(const CarData& cd, Car* car, int idx, const Point3D* dv, Tire* t) {
  index = idx;
  // Index and car number both enter the seed, so the wheels of a car get different roughness
  // sequences while a rerun repeats them. Wheel 1 of car 2 adds 977 + 15838 to the base.
  random_state = 0x2545F491u + 977u * (uint32_t)idx + 7919u * (uint32_t)cd.car_number;
  // r picks the front (0) or rear (1) entry of the paired figures; s below mirrors angles and
  // positions, 1 on the right and -1 on the left.
  int r = WheelIsFront(idx) ? 0 : 1;
  float s = WheelIsRight(idx) ? 1.0f : -1.0f;
  float f = cd.front_weight * 0.01f;
  float F = r == 0 ? f : 1.0f - f;
  camber = -(cd.camber[r] * kRadiansPerDegree * s);
  toe = -(cd.toe_in[r] * kRadiansPerDegree * s);
  spring_rate = cd.spring[r] * kNewtonsPerMetrePerPoundPerInch;
  bump_rate = spring_rate;
  float X = cd.bump[r], Y = cd.rebound[r];
  shock.Set(X * kNewtonsPerMetrePerPoundPerInch, X / kMetresPerInch * 2.67f, Y * kNewtonsPerMetrePerPoundPerInch,
            Y * kNewtonsPerMetrePerPoundPerInch);
  float T = cd.ride_height[r] * kMetresPerInch;
  // Static load of one wheel: 4.905 is half of 9.81, as two wheels share the axle's part F of the
  // weight. With 1500 kg and F = 0.5, L is 3678.75 N.
  float L = car->mass * F * 4.905f;
  static_compression = L / spring_rate;
  // Full travel is the ride height plus what the spring already gives under the static load, so a
  // car at rest has the ride height left.
  max_compression = T + L / spring_rate;
  float wb = cd.wheelbase * kMetresPerInch;
  mount.x = fabsf(cd.track[r]) * kMetresPerInch * s * 0.5f;
  // The mount point sits at the far end of the travel. With the spring at static_compression, the
  // ground then lies cg_height plus ride_height below the car's origin.
  mount.y = -(cd.cg_height * kMetresPerInch + max_compression);
  // Places the axles so that the centre of mass gives the wanted weight split. With f = 0.55 and a
  // 2.8 m wheelbase, the front is at 1.26 and the rear at -1.54.
  mount.z = r == 0 ? wb * (1.0f - f) : -wb * f;
  camber_gain = cd.camber_gain[r] * kRadiansPerDegree * s * -kInchesPerMetre;
  bump_steer = -(s * cd.toe_gain[r] * kRadiansPerDegree * kInchesPerMetre);
  caster = r == 0 ? cd.steer_geometry * kRadiansPerDegree : 0.0f;
  compliance_camber = cd.compliance_b[r] * kRadiansPerDegree * -kPerThousandPounds;
  compliance_steer = cd.compliance_a[r] * kRadiansPerDegree * kPerThousandPounds;
  float c = cd.anti_pitch[r];
  // An axis tilted from the vertical by the anti-pitch fraction c; c = 0 leaves it upright. With
  // mount.z = 1.26, mount.y = -0.5 and c = 0.2 it is (0, 1.26, 0.1) before normalising.
  Point3D ax = mk(0.0f, fabsf(mount.z), -Sign(mount.z) * c * mount.y);
  VectorNormalize(&ax);
  anti_axis = ax;
  // The pointer is kept and read again during the simulation, so dv must outlive the wheel, and
  // later changes to it move the wheel.
  mount_offset = dv ? dv : &kZero;
  // A copy of the offset as it is now; StepFront compares the live one with it to see how far the
  // wheel has been displaced.
  rest_offset = *mount_offset;
  // Takes the offset out of mount, because users add *mount_offset back. The sum is the designed
  // position until the offset changes.
  mount = sub(mount, *mount_offset);
  brake_force = cd.brake[r] * kNewtonsPerPound;
  grip_factor = cd.tire_scale_a[r];
  stiffness_factor = cd.tire_scale_b[r];
  float q = r == 0 ? 0.50015f : 0.50085f;
  roll_resist_speed = cd.roll_drag_speed / 0.305f * 2.225f * q / L;
  roll_resist = cd.roll_drag * 1.1125f / L;
  // Half the rim size in inches plus the sidewall, a percentage of a width in millimetres. Entries
  // 255, 40 and 18 give 0.2286 + 0.102 = 0.3306 m.
  radius = cd.tire[r][2] * 0.0127f + cd.tire[r][1] * 0.01f * cd.tire[r][0] * 0.001f;
  PHYS_ASSERT(t, "wheel", "tire");
  tire = t;
  size_scale = tire->width_scale;
  inertia = tire->inertia;
  // A split between 0.1 and 0.9 passes for both axles, so all four wheels of such a car get the
  // extra inertia; at 1.0 just the rear pair does. This must precede inv_inertia.
  bool driven = r == 0 ? cd.rear_drive < 0.9f : cd.rear_drive > 0.1f;
  if (driven) inertia += 10.0f;
  inv_inertia = 1.0f / inertia;
  // r1 and r2 are the wanted roughness at 26.67 and 71.11 m/s. rough_a and rough_b solve for the
  // curve a*u*u + b*u through zero and both points, which Suspension evaluates.
  float r1 = (26.666666f + 4.4444447f) * spring_rate * 1.25e-7f;
  float r2 = (71.111115f + 4.4444447f) * spring_rate * 1.25e-7f;
  rough_a = (r1 * 71.111115f - r2 * 26.666666f) * -1.1865233e-5f;
  rough_b = (r2 * 711.1111f - r1 * 5056.7905f) * -1.1865233e-5f;
  // Without the sound system (headless runs, the dedicated server) the wheel
  // goes without its squeal.
  tire_sound = sound_has_begun() ? TireSoundCreate(cd.car_number, idx, this, car) : nullptr;
}

// Clears motion, contact and steering state and straightens a bent wheel. The figures from Setup
// and the brake temperature stay as they are.
void Wheel::Reset() {
  prev_spin = spin = 0.0f;
  tire_spin_force = slip_scale = slip_gain = 0.0f;
  contact = 0;
  bent = 0;
  compression = steer_input = aligning = lat_force_filtered = arb_force = 0.0f;
}

// Brakes supplies brake_power. A brake hotter than the surrounding air makes the first term
// negative and cools; the gathered heat is turned into temperature and then emptied, so it is not
// counted twice.
void Wheel::Heat(float dt) {
  brake_heat += ((PhysicsGetAmbientTemperature() - brake_temp) * brake_cooling + brake_power) * dt;
  brake_temp += brake_heat * brake_inv_capacity;
  brake_heat = 0.0f;
}

// Reads compression, lat_force_filtered and bent, so it must run after they are current: StepFront
// calls it after Suspension, and ReadReplay after unpacking.
void Wheel::Geometry(Car* car) {
  // Travel measured from mid-stroke, where the camber and steer gains contribute nothing. With
  // max_compression 0.18 and compression 0.12, x is 0.03.
  float x = compression - 0.5f * max_compression;
  float mx = mount.x + mount_offset->x;
  float sgn = mx > 0.0f ? 1.0f : -1.0f;
  float ss, cs;  // of the steer angle
  if (!bent) {
    steer_angle = steer_input + compliance_steer * lat_force_filtered + bump_steer * x + toe;
    ss = sinf(steer_angle);
    cs = cosf(steer_angle);
    // Steering turns part of the caster into camber: with caster 0.1 and ss = 0.2 it takes off
    // 0.02 rad.
    camber_angle = (compliance_camber * lat_force_filtered + camber_gain * x + camber) * cs - caster * ss;
  } else {
    // A bent wheel ignores steer_input. It sits 15 degrees out toward its side and wobbles by 5
    // degrees as it rolls; the camber below gets 10 degrees more.
    steer_angle = sinf(rotation) * 0.08726646f + bump_steer * x + 2.0f * toe + lat_force_filtered * 1.96104e-5f +
                  sgn * 0.2617994f;
    ss = sinf(steer_angle);
    cs = cosf(steer_angle);
    camber_angle = (compliance_camber * lat_force_filtered + camber_gain * x + camber) * cs - caster * ss +
                   lat_force_filtered * -3.92209e-5f + sgn * 0.17453292f;
  }
  // Flat and of unit length in the car's axes; callers turn it to world space with the car's
  // matrix.
  heading = mk(ss, 0.0f, cs);
  anti_axis_world = to_world(anti_axis, mat(car->place));
}

// With car_calls set the force is queued, otherwise it goes straight to the car. Code in the wheel
// step should use these wrappers, or its calls escape the ordering that StepFour keeps.
void Wheel::CarForce(Car* car, const Point3D& f, const Point3D& p) {
  if (!car_calls) return DynoAccess::AddForce(car, f, p);
  // A step queues at most six calls: gyroscope torque, bottoming impulse, spring load, tyre force,
  // ground drag and the low-realism force. Count again when adding one.
  PHYS_ASSERT(car_calls->n < 8, "wheel", "calls");
  car_calls->calls[car_calls->n++] = CarCalls::Call{CarCalls::kForce, f, p, 0.0f};
}

void Wheel::CarTorque(Car* car, const Point3D& t) {
  if (!car_calls) return DynoAccess::AddTorque(car, t);
  PHYS_ASSERT(car_calls->n < 8, "wheel", "calls");
  car_calls->calls[car_calls->n++] = CarCalls::Call{CarCalls::kTorque, t, zero(), 0.0f};
}

void Wheel::CarImpulse(Car* car, const Point3D& j, const Point3D& p, float w) {
  if (!car_calls) return DynoAccess::AddImpulse(car, j, p, w);
  PHYS_ASSERT(car_calls->n < 8, "wheel", "calls");
  car_calls->calls[car_calls->n++] = CarCalls::Call{CarCalls::kImpulse, j, p, w};
}

// Replays the calls in the order they were made, so the sums come out in the same order as with
// direct calls.
void Wheel::CarCalls::Apply(Car* car) const {
  for (int i = 0; i < n; i++) {
    const Call& c = calls[i];
    switch (c.kind) {
      case kForce:
        DynoAccess::AddForce(car, c.v, c.p);
        break;
      case kTorque:
        DynoAccess::AddTorque(car, c.v);
        break;
      case kImpulse:
        DynoAccess::AddImpulse(car, c.v, c.p, c.w);
        break;
    }
  }
}

// Everything up to the spring load. The order matters: brakes and drive use the heading and slips
// of the last tick, FindGround needs the fresh mount_world, and Geometry needs the compression
// that Suspension has just set.
void Wheel::StepFront(Car* car, StepState* st) {
  const Matrix& R = mat(car->place);
  Point3D up = row(R, 1);
  bool damage = PhysicsDamageOn();
  surface_speed = spin * radius;
  // 0.0025 is 0.05 squared, so with damage on a wheel pushed more than 5 cm from its place at
  // setup becomes bent.
  if (damage && len2(sub(*mount_offset, rest_offset)) > 0.0025f) bent = 1;
  // The loops below keep the angle within one turn either way, the range that WriteReplay can
  // store.
  rotation += spin * 0.008f;
  while (rotation > 6.2831855f) rotation -= 6.2831855f;
  while (rotation < -6.2831855f) rotation += 6.2831855f;
  // contact_point is still the one from the last tick, as FindGround runs further down.
  Point3D Vc = DynoAccess::PointVelocity(car, contact_point);
  Point3D head_w = to_world(heading, R);
  float lock = LockFactor();
  // Engine torque as a force at the tread; a bent wheel gets none.
  float drive = bent ? 0.0f : drive_torque / radius;
  float friction = Brakes(car, head_w, drive, lock);
  drive = Drive(car, drive);
  Point3D mp = add(*mount_offset, mount);
  car->PointToWorld(&mount_world, &mp);
  // The default for a wheel that finds no ground, since Suspension and StepBack look up the
  // surface properties in any case.
  surface = 0;
  Gyroscope(car, head_w, up);
  Ground ground = FindGround(up);
  float F = Suspension(car, &ground, Vc, damage);
  Geometry(car);
  head_w = to_world(heading, R);
  // The spring's load reaches the ground along its normal: a raked body on
  // level ground is not pushed along it.
  CarForce(car, scale(ground.contact ? ground.normal : up, F), mount_world);
  st->lock = lock;
  st->drive = drive;
  st->friction = friction;
  st->F = F;
  st->ground = ground;
  st->head_w = head_w;
  st->up = up;
  // Tyre forces need ground contact and a positive load. Suspension may already have withdrawn the
  // contact that FindGround reported.
  st->tire = !(!ground.contact || F <= 0.0f);
}

#if defined(__SSE2__)
// TireForces for the wheels of `lanes` (bit i: wheel i), four at a time:
// the same operations in the same order as TireForces, lane by lane; the
// library's sine and cosine called per lane as there.
void Wheel::TireForcesFour(Wheel* w, Car* car, const StepState* st, unsigned lanes, TireContact* tc) {
  // Idle lanes repeat a working one: their results are not kept.
  const Wheel* wl[4];
  const StepState* sl[4];
  const Tire* tl4[4];
  Point3D Vm[4];
  for (int i = 0; i < 4; i++) {
    // With lanes = 0b1010, lanes 0 and 2 repeat wheel 1. lanes must not be zero, because
    // __builtin_ctz(0) is undefined; StepFour tests for that.
    int j = (lanes >> i) & 1 ? i : __builtin_ctz(lanes);
    wl[i] = &w[j];
    sl[i] = &st[j];
    PHYS_ASSERT(w[j].tire, "wheel", "tire");
    tl4[i] = w[j].tire;
    Vm[i] = DynoAccess::PointVelocity(car, w[j].mount_world);
  }
  // _mm_setr_ps puts its first argument in lane 0, so lane i belongs to wheel i throughout.
  auto W = [&](auto get) { return F4(_mm_setr_ps(get(*wl[0]), get(*wl[1]), get(*wl[2]), get(*wl[3]))); };
  auto S4 = [&](auto get) { return F4(_mm_setr_ps(get(*sl[0]), get(*sl[1]), get(*sl[2]), get(*sl[3]))); };
  auto T = [&](auto get) { return F4(_mm_setr_ps(get(*tl4[0]), get(*tl4[1]), get(*tl4[2]), get(*tl4[3]))); };
#define WF(field) W([](const Wheel& x) { return x.field; })
#define SF(field) S4([](const StepState& x) { return x.field; })
#define TF(field) T([](const Tire& x) { return x.field; })
  F4 F = SF(F), g = W([](const Wheel&x) { return SurfacePropsOf(x.surface).grip; });
  F4 size_scale = WF(size_scale), spin = WF(spin), radius = WF(radius);
  V4 n{SF(ground.normal.x), SF(ground.normal.y), SF(ground.normal.z)};
  V4 head_w{SF(head_w.x), SF(head_w.y), SF(head_w.z)}, up{SF(up.x), SF(up.y), SF(up.z)};
  V4 body_force{WF(body_force.x), WF(body_force.y), WF(body_force.z)};
  V4 vm{_mm_setr_ps(Vm[0].x, Vm[1].x, Vm[2].x, Vm[3].x), _mm_setr_ps(Vm[0].y, Vm[1].y, Vm[2].y, Vm[3].y),
        _mm_setr_ps(Vm[0].z, Vm[1].z, Vm[2].z, Vm[3].z)};
  V4 aw{WF(anti_axis_world.x), WF(anti_axis_world.y), WF(anti_axis_world.z)};
  F4 ta = TF(a), tbb = TF(b), tm = TF(m), tn = TF(n);
  auto Cornering = [&](F4 Lz) { return ta * Lz * Lz + tbb * Lz; };
  // The floor keeps grip above zero, as Gy and Gx end up in divisors below. A NaN also becomes
  // 0.05.
  auto GripOf = [&](F4 Lz) {
    F4 gg = tm * Lz + tn;
    return Sel(Gt(gg, 0.05f), gg, 0.05f);
  };

  F4 Lz = Max4(1.0f, Dot(Add(Scale(up, F), body_force), n)) / size_scale;
  V4 lat = Cross(n, head_w);
  F4 Vlong = Dot(vm, head_w), Vlat = Dot(vm, lat);
  F4 V = Max4(Abs(Vlong), F4(10.0f) * g);
  F4 a = Vlat / V;
  F4 kap = Clamp4(-(spin * radius - Vlong) / V, -20.0f, 20.0f);
  F4 e = WF(camber_angle) - Dot(lat, up);
  F4 Cy = Cornering(Lz) * WF(stiffness_factor);
  F4 Gy = GripOf(Lz) * WF(grip_factor) * g;
  {
    // CamberGripFactor.
    F4 lim = TF(camber_limit);
    // signbit(a) && a != 0 (a NaN is not 0).
    __m128 sign = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(a.v), 31));
    __m128 neg = _mm_and_ps(sign, _mm_cmpneq_ps(a.v, _mm_setzero_ps()));
    // Camber is mirrored with the direction of side slip, so leaning into the slip and away from
    // it have opposite effects on grip.
    F4 c = Sel(neg, -e, e);
    c = Sel(Lt(c, -lim), -lim, c);
    c = Sel(Gt(c, lim), lim, c);
    // c lies within the limit, so grip changes by at most the gain. With gain 0.05, limit 0.1 and
    // c = 0.04 the factor is 1.02.
    Gy = Gy * (F4(1.0f) + (TF(camber_gain) / lim) * c);
  }
  F4 Cx = Cornering(Lz) * TF(long_stiffness_factor) * WF(stiffness_factor);
  F4 Gx = GripOf(Lz) * TF(long_grip_factor) * WF(grip_factor) * g;
  F4 Cc = Cornering(Lz) * TF(camber_factor);
  F4 Fymax = Gy * Lz;
  F4 sy = Cy * a / Fymax;
  F4 sc = Clamp4(e * Cc / Fymax, -0.9f, 0.9f);
  F4 sg = Sel(Gt(a, 0.0f), 1.0f, -1.0f);
  F4 syp = sy / (F4(1.0f) - sg * sc);
  F4 sx = kap * Cx / (Gx * Lz);
  __m128 fast = Gt(Abs(Vlong), 10.0f);
  F4 wgt = Sel(fast, 0.4f, 0.6f);
  F4 bb = Sel(fast, 0.0f, 0.2f);
  F4 lat_slip4 = (F4(1.0f) - bb) * sy + wgt * WF(lat_slip);
  F4 long_slip4 = (F4(1.0f) - wgt) * sx + wgt * WF(long_slip);
  F4 S = Sqrt(syp * syp + long_slip4 * long_slip4);
  F4 slide4 = Max4(0.0f, S * 0.6666667f - 1.0f);
  // ShapeAndSlope.
  F4 B = TF(B), C = TF(C), D = TF(D), E = TF(E);
  F4 bu = B * S;
  // The magic formula for tyres: K = D * sin(C * atan(x)), with x the slip bent by the curvature
  // E.
  F4 x = bu - E * (bu - Atan4(bu));
  // Derivative of x with respect to S. K_slope multiplies it by the derivative of the sine curve,
  // following the chain rule.
  F4 dx = B * (F4(1.0f) - E + E / (F4(1.0f) + bu * bu));
  F4 ax = C * Atan4(x);
  alignas(16) float axl[4], sn[4], cs[4];
  _mm_store_ps(axl, ax.v);
  for (int i = 0; i < 4; i++) {
    sn[i] = sinf(axl[i]);
    cs[i] = cosf(axl[i]);
  }
  F4 K = D * F4(_mm_load_ps(sn));
  F4 K_slope = D * F4(_mm_load_ps(cs)) * C / (F4(1.0f) + x * x) * dx;
  F4 r = (Cy * Gx) / (Cx * Gy);
  __m128 one_q = _mm_or_ps(Gt(Abs(S), 6.2831855f), Eq(r, 1.0f));
  alignas(16) float half_s[4], cq[4];
  _mm_store_ps(half_s, (S / 2.0f).v);
  int one_bits = _mm_movemask_ps(one_q);
  // Lanes whose weight is fixed at 1 skip the cosine; the Sel below ignores their 0.
  for (int i = 0; i < 4; i++) cq[i] = (one_bits >> i) & 1 ? 0.0f : cosf(half_s[i]);
  F4 qq = Sel(one_q, 1.0f, F4(0.5f) * (F4(1.0f) + r) - F4(0.5f) * (F4(1.0f) - r) * F4(_mm_load_ps(cq)));
  F4 Nd = Sqrt(qq * qq * a * a + kap * kap);
  F4 N = F4(1.0f) / Sel(Gt(Nd, 0.0f), Nd, 1.0f);  // 1 where a wheel has no slip, dividing by nothing
  F4 Fy = (a * N * qq * K * (F4(1.0f) - sg * sc) + sc) * Lz * Gy;
  F4 Fx = kap * N * K * Lz * Gx;
  F4 aligning4 = F4(-6.79579e-5f) * Fy / (F4(1.0f) + slide4);
  F4 lat_ratio = Fy / Fymax;
  F4 long_ratio = Fx / (Lz * Gx);
  F4 lat_filt = F4(0.9f) * WF(lat_force_filtered) + F4(0.1f) * Fy;
  V4 Tf = Scale(Add(Scale(lat, Fy), Scale(head_w, Fx)), -size_scale);
  F4 tl = Sqrt(Dot(Tf, Tf));
  __m128 cap = Gt(tl, 10000.0f);
  // The scaled vector is computed if some lane exceeds 10000 N, and Sel leaves the lanes below
  // that as they were.
  if (_mm_movemask_ps(cap)) {
    F4 k = F4(10000.0f) / tl;
    V4 Tc = Scale(Tf, k);
    Tf = {Sel(cap, Tc.x, Tf.x), Sel(cap, Tc.y, Tf.y), Sel(cap, Tc.z, Tf.z)};
  }
  F4 push = -Dot(Tf, head_w);
  F4 slip_scale4 = Cx / (Gx * Lz);
  F4 dFdk = Max4(0.0f, K_slope) * (F4(1.0f) - wgt) * Cx;
  F4 slip_gain4 = F4(PHYS_TICK_S) * WF(inv_inertia) * size_scale * dFdk * radius / V;
  V4 bf = Sub(Tf, Scale(aw, Dot(Tf, aw)));
  // Results are stored after all the lanes have been computed, and just for wheels with tyre
  // contact. An idle lane holds another wheel's numbers and must not reach its own wheel.
  for (int i = 0; i < 4; i++) {
    if (!((lanes >> i) & 1)) continue;
    Wheel& wh = w[i];
    wh.long_slip_raw = Lane(sx, i);
    wh.lat_slip = Lane(lat_slip4, i);
    wh.long_slip = Lane(long_slip4, i);
    wh.slide = Lane(slide4, i);
    wh.aligning = Lane(aligning4, i);
    wh.lat_force_ratio = Lane(lat_ratio, i);
    wh.long_force_ratio = Lane(long_ratio, i);
    wh.lat_force_filtered = Lane(lat_filt, i);
    wh.tire_spin_force = Lane(push, i);
    wh.slip_scale = Lane(slip_scale4, i);
    wh.surface_grip = Lane(g, i);
    wh.slip_gain = Lane(slip_gain4, i);
    wh.tire_force = mk(Lane(Tf.x, i), Lane(Tf.y, i), Lane(Tf.z, i));
    wh.body_force = mk(Lane(bf.x, i), Lane(bf.y, i), Lane(bf.z, i));
    wh.CarForce(car, wh.body_force, wh.mount_world);
    tc[i].push = Lane(push, i);
    tc[i].load = Lane(Lz, i);
    tc[i].forward_speed = Lane(Vlong, i);
    tc[i].velocity = Vm[i];
  }
#undef WF
#undef SF
#undef TF
}
#endif

// w must point to four wheels in a row. The phases run for all four wheels in turn, which lets the
// tyre forces be computed together in between; forces on the car wait in the queues until the end.
void Wheel::StepFour(Wheel* w, Car* car) {
  CarCalls calls[4];
  StepState st[4];
  TireContact tc[4];
  for (int i = 0; i < 4; i++) {
    w[i].car_calls = &calls[i];
    w[i].StepFront(car, &st[i]);
  }
#if defined(__SSE2__)
  unsigned lanes = 0;
  for (int i = 0; i < 4; i++) lanes |= (unsigned)st[i].tire << i;
  if (lanes) TireForcesFour(w, car, st, lanes, tc);
#else
  for (int i = 0; i < 4; i++)
    if (st[i].tire)
      tc[i] =
          w[i].TireForces(car, st[i].F, st[i].ground.normal, st[i].head_w, st[i].up, SurfacePropsOf(w[i].surface).grip);
#endif
  for (int i = 0; i < 4; i++) {
    w[i].StepBack(car, st[i], st[i].tire ? &tc[i] : nullptr);
    // The queue lives on this stack frame, so the pointer must be cleared before returning.
    w[i].car_calls = nullptr;
  }
  // Applied after the last wheel has finished, in wheel order, so no wheel's calculation sees the
  // car altered by another's queued force.
  for (int i = 0; i < 4; i++) calls[i].Apply(car);
}

// Second half of the step. A null tc means no tyre force this tick, and the wheel then spins under
// drive and friction alone.
void Wheel::StepBack(Car* car, const StepState& st, const TireContact* tc) {
  const SurfaceProps& props = SurfacePropsOf(surface);
  float tire_push = 0.0f;
  if (!tc) {
    NoTireContact();
  } else {
    tire_push = tc->push;
    SurfaceEffects(car, props, st.ground.normal, *tc);
  }
  // Must follow the branches above, because both of them overwrite flags.
  if (bent) flags |= WHEEL_BENT;
  SpinStep(car, st.lock, st.drive, tire_push, st.friction);
}

float Wheel::LockFactor() const {
  if (fabsf(spin) >= 9.0f) return 0.0f;
  return FMin(1.0f, (1.0f - fabsf(spin) / 9.0f) * fabsf(brake_input) * 1.5f);
}

float Wheel::Brakes(Car* car, const Point3D& head_w, float drive, float lock) {
  // Rolling resistance: full down to standstill, since the spin step never
  // lets friction turn the wheel back.
  float Rl = FMax(fabsf(load), 445.0f);
  // load is the last tick's value here; FindGround clears it and Suspension fills it later in
  // StepFront.
  rolling_force = fabsf(roll_resist_speed * spin * radius * Rl) + fabsf(roll_resist * Rl);
  // A negative input is the hand brake: full force, no anti-lock. A bent
  // wheel drags whatever the input.
  float B = fabsf(brake_input) * brake_force;
  if (bent) B = brake_force * 0.2f;
  // abs is a field that selects the anti-lock mode, not the library function.
  if (abs != 0 && brake_input > 0.0f && !bent && surface_speed > 1.0f)
    B = FMin(B, AntiLockBrake(car, head_w, drive, lock));
  // Fades the brake out near standstill: below about 0.1 rad/s the second term is the smaller one.
  // At 0.05 rad/s roughly half of B remains, and at zero none.
  float Bf = FMin(B, fabsf(spin) * B * 10.1f);
  brake_power = Bf * fabsf(spin);
  // Averaging with the old value smooths the friction. With steady input it settles at
  // rolling_force + Bf. AntiLockBrake inverts this line, so change them together.
  roll_resist_filtered = (rolling_force + Bf + roll_resist_filtered) * 0.5f;
  // A held wheel loses up to a fifth of its spin each tick here, while the friction returned below
  // falls to zero at full lock.
  spin *= (1.0f - 0.2f * lock);
  return roll_resist_filtered * (1.0f - lock);
}

// Works Brakes and SpinStep backwards to find the brake force that leaves the wheel at the wanted
// slip. Its formulas must follow theirs.
float Wheel::AntiLockBrake(Car* car, const Point3D& head_w, float drive, float lock) const {
  // slip_scale is zero after a tick without tyre contact and would be divided by; so would 1 -
  // lock at full lock. Both cases leave the brake unlimited.
  if (slip_scale <= 0.0f || lock >= 1.0f) return brake_force;
  float t = abs == 1 ? 1.3333334f : 1.1111112f;
  // The spin that gives slip t at the wheel's forward speed.
  float Vl = dot(DynoAccess::PointVelocity(car, mount_world), head_w);
  float V = FMax(fabsf(Vl), 10.0f * surface_grip);
  // Slip is (Vl - spin * radius) / V * slip_scale, solved for spin. With Vl = V = 40, slip_scale =
  // 20 and t = 1.333 the tread should run at 37.33 m/s.
  float target = FMax(0.0f, Vl - t / slip_scale * V) / radius;
  // The friction that takes the spin there in the spin step, with the
  // tyre's push of the last tick; then the brake's share of it.
  float ge = (1.0f - lock) * slip_gain;
  float step = (1.0f - lock) * inv_inertia * PHYS_TICK_S / (1.0f + ge);
  // The spin as Brakes will leave it after its own lock damping, which has not happened yet.
  float s = spin * (1.0f - 0.2f * lock);
  float lead = ge * CarPartsOf(*car).long_g * 9.81f * PHYS_TICK_S / (radius * (1.0f + ge));
  float friction = (s - target + lead) / step + drive + tire_spin_force;
  // Undoes the averaging and the 1 - lock factor in Brakes, leaving the brake's part.
  float brake = 2.0f * friction / (1.0f - lock) - rolling_force - roll_resist_filtered;
  return FMax(0.0f, brake);
}

// Reduces the drive force when the last tick's slip exceeds a base, by a tenth for each unit over
// it. Slip 3 against base 2 leaves 90 percent; ten units over leaves nothing.
float Wheel::Drive(Car* car, float Fd) const {
  // Traction limiting: by traction control, or for a throttle on a key.
  bool dig = digital_throttle && traction_control == 0;
  if ((dig || traction_control != 0) && Fd > 0.0f && surface_speed > 1.0f) {
    float base = traction_control != 0 ? 0.350877f : 2.0f;
    // In mode 2 side slip counts too, weighted by 5; otherwise m = 0 leaves the lengthwise slip
    // alone.
    float m = traction_control == 2 ? 5.0f : 0.0f;
    float x = sqrtf(long_slip * long_slip + lat_slip * lat_slip * m) - base;
    if (dig && traction_control == 0) {
      float sp = dot(car->velocity, row(car->place, 2));
      // For a throttle on a key the limit blends in with forward speed: nothing up to 3.11 m/s,
      // all of it from 6.67 m/s.
      if (sp < 6.6666665f) x *= FMax(0.0f, (sp - 3.1111112f) * 0.28125003f);
    }
    if (x > 0.0f) Fd = FMax(0.0f, (1.0f - 0.1f * x) * Fd);
  }
  return Fd;
}

// Torque from the change of the spin vector since the last tick, so a wheel that keeps its speed
// and direction adds none. Steering a fast wheel changes the axis and does.
void Wheel::Gyroscope(Car* car, const Point3D& head_w, const Point3D& up) {
  Point3D roll_axis = cross(head_w, up);
  Point3D gyro = sub(scale(roll_axis, spin), scale(prev_roll_axis, prev_spin));
  CarTorque(car, scale(gyro, inertia * 12.5f));
  prev_spin = spin;
  prev_roll_axis = roll_axis;
}

// Clears load and aligning first, so the early returns leave an airborne wheel with neither.
Wheel::Ground Wheel::FindGround(const Point3D& up) {
  aligning = 0.0f;
  load = 0.0f;
  Ground g;
  g.point = zero();
  if (up.y <= 0.0f) return g;  // upside down
  int surf = 0;
  // The normal is read after the lookup has succeeded. Slopes nearly at right angles to the car's
  // up direction are refused, and so is water.
  if (!(TerrainGetGroundCached(mount_world.x, mount_world.z, &ground_cache, &g.point, &g.normal, &surf) &&
        dot(g.normal, up) > 0.1f && !SurfaceIs(surf, Surface::Water)))
    return g;
  surface = PhysGetServices().HackPaveTheWorld() ? 0 : surf;
  float nl = len(g.normal);
  if (fabsf(nl - 1.0f) > 0.0001f) LogPanic("Bad normal: len = %f", nl);
  // Set even when the wheel hangs above the ground, because StepFront takes the velocity there on
  // the next tick.
  contact_point = g.point;
  // mount_world is the fully extended wheel's lowest point, so the height of the ground above it
  // along up is the spring travel.
  float pen = dot(sub(g.point, mount_world), up);
  if (pen >= 0.0f) {
    // Steep ground compresses less: full effect when the cosine is 0.75 or more, none at 0.25 or
    // less. A cosine of 0.6 gives 0.7 of the depth.
    g.compression = pen * Clampf(fabsf(dot(up, g.normal)) * 2.0f - 0.5f, 0.0f, 1.0f);
    g.compression = FMin(g.compression, max_compression + 3.0f);
    g.contact = true;
  }
  return g;
}

// Returns the force for the car and updates load, contact and compression. It may also clear
// ground->contact, which StepFront relies on when it picks the force direction and decides on tyre
// forces.
float Wheel::Suspension(Car* car, Ground* ground, const Point3D& Vc, bool damage) {
  // compression still holds the last tick's travel, and the difference gives the damper its speed.
  // It must not be overwritten before the end.
  float c = ground->compression;
  // Spring, damper, bump stop and the anti-roll bar's share.
  float v = (c - compression) * PHYS_TICKS_PER_S;
  // The bump stop acts over the last inch of travel. With max_compression at 0.18 m it starts near
  // 0.1546 m.
  float Fb = c > max_compression - kMetresPerInch ? (c - (max_compression - kMetresPerInch)) * bump_rate : 0.0f;
  float D = shock.GetDamping(v);
  float spring_term = spring_rate * c * (bent ? 0.1f : 1.0f);
  float F = D * v + arb_force + Fb + spring_term;
  // Road roughness.
  float u = dot(Vc, row(car->place, 2));
  // Fades the roughness out below 1 m/s, so a standing car does not shake.
  float q = FMin(1.0f, fabsf(u)) * (rough_a * u * u + rough_b * fabsf(u));
  // A linear congruential step that wraps modulo 2^32. The sign below comes from the top bit,
  // since the low bits of such a generator repeat quickly.
  random_state = random_state * 1664525u + 1013904223u;
  float P = ((random_state >> 31) ? 1.0f : -1.0f) * q * F;
  const SurfaceProps& props = SurfacePropsOf(surface);
  P *= mild_roughness ? props.mild_roughness : props.roughness;
  F += 0.3f * P;
  load = F;
  // Bottoming out.
  if (ground->contact && Fb > 0.01f && !bent) {
    // The impulse that stops the approach to the ground with no bounce, since restitution is zero.
    // It is needed when spring and stop can no longer absorb the speed.
    float J = ImpulseAgainstFixed(car->place.origin, Vc, car->mass, DynoAccess::WorldInvInertia(car), mount_world,
                                  ground->normal, 0.0f);
    if (J > 0.01f) {
      if (damage && J > 2892.5f) bent = 1;
      CarImpulse(car, scale(ground->normal, J), mount_world, c * 1000.0f);
    }
  }
  // Lift-off: the suspension relaxes through the damper.
  if (F < 0.0f || !ground->contact) {
    contact = 0;
    ground->contact = false;
    F = 0.0f;
    load = 0.0f;
    // Solves the balance of damper, spring and anti-roll force for the new travel, which stays
    // stable with a stiff spring. If the damper term is 300000, the spring 50000 and arb_force 0,
    // then 0.1 m becomes 0.0857 m.
    compression = (compression * D * PHYS_TICKS_PER_S - arb_force) / (D * PHYS_TICKS_PER_S + spring_rate);
    if (compression < 0.0f) compression = 0.0f;
  } else {
    contact = 1;
    compression = c;
  }
  // The cap applies to the returned force; load keeps the full value.
  return F > 17800.0f ? 17800.0f : F;
}

// Empties the slip history, so a landing wheel does not start with old slip. The zero slip_scale
// also switches AntiLockBrake off, and the zero slip_gain takes the tyre term out of SpinStep.
void Wheel::NoTireContact() {
  tire_spin_force = slip_scale = slip_gain = 0.0f;
  lat_force_ratio = long_force_ratio = slide = 0.0f;
  surface_effect = 0;
  flags = 0;
  lat_slip = long_slip = long_slip_raw = 0.0f;
  body_force = tire_force = zero();
  stuck = 0;
  stuck_ticks = 0;
}

// Must give the same results as TireForcesFour, so a change to either belongs in both. lat_slip,
// long_slip and body_force carry over from the last tick and are read before being replaced.
Wheel::TireContact Wheel::TireForces(Car* car, float F, const Point3D& n, const Point3D& head_w, const Point3D& up,
                                     float g) {
  TireContact tc;
  // The load is divided by size_scale to suit the tyre's curves, and Tf multiplies it back. The
  // floor of 1 keeps later divisions by Lz finite.
  float Lz = FMax(1.0f, dot(add(scale(up, F), body_force), n)) / size_scale;
  Point3D Vm = DynoAccess::PointVelocity(car, mount_world);
  Point3D lat = cross(n, head_w);
  float Vlong = dot(Vm, head_w), Vlat = dot(Vm, lat);
  // Below 10 x grip m/s the slips are taken against that fixed speed, so a
  // standing car does not divide by zero.
  float V = FMax(fabsf(Vlong), 10.0f * g);
  float a = Vlat / V;
  // Positive when the tread is slower than the road, as under braking: 18 m/s of tread at 20 m/s
  // gives 0.1 if V is 20.
  float kap = Clampf(-(spin * radius - Vlong) / V, -20.0f, 20.0f);
  // Measures the lean against the road surface, not against the car, by taking out the tilt
  // between the two.
  float e = camber_angle - dot(lat, up);
  PHYS_ASSERT(tire, "wheel", "tire");
  float Cy = tire->CorneringStiffness(Lz) * stiffness_factor;
  float Gy = tire->Grip(Lz) * grip_factor * g;
  Gy *= tire->CamberGripFactor(Lz, a, e);
  float Cx = tire->LongitudinalStiffness(Lz) * stiffness_factor;
  float Gx = tire->LongitudinalGrip(Lz) * grip_factor * g;
  float Cc = tire->CamberStiffness(Lz);
  float Fymax = Gy * Lz;
  // Normalised slips, the longitudinal one filtered.
  float sy = Cy * a / Fymax;
  // Holding this within 0.9 keeps the divisor 1 - sg * sc at 0.1 or more.
  float sc = Clampf(e * Cc / Fymax, -0.9f, 0.9f);
  float sg = a > 0.0f ? 1.0f : -1.0f;
  float syp = sy / (1.0f - sg * sc);
  float sx = kap * Cx / (Gx * Lz);
  long_slip_raw = sx;
  float w = fabsf(Vlong) > 10.0f ? 0.4f : 0.6f;
  float b = fabsf(Vlong) > 10.0f ? 0.0f : 0.2f;
  lat_slip = (1.0f - b) * sy + w * lat_slip;
  // Above 10 m/s the new slip counts 60 percent and the old 40; at lower speed the shares swap for
  // more smoothing.
  long_slip = (1.0f - w) * sx + w * long_slip;
  // The combined force.
  float S = sqrtf(syp * syp + long_slip * long_slip);
  // Zero up to a combined slip of 1.5, then rising: S = 3 gives 1. Marks, spray and the replay use
  // this figure.
  slide = FMax(0.0f, S * 0.6666667f - 1.0f);
  float K, K_slope;
  tire->ShapeAndSlope(S, &K, &K_slope);
  float r = (Cy * Gx) / (Cx * Gy);
  // Weights side slip against lengthwise slip. At S = 0 it equals the stiffness ratio r, and by S
  // = 2 pi it has moved to 1, where the force simply opposes the sliding direction.
  float qq = (fabsf(S) > 6.2831855f || r == 1.0f) ? 1.0f : 0.5f * (1.0f + r) - 0.5f * (1.0f - r) * cosf(S / 2.0f);
  float Nd = sqrtf(qq * qq * a * a + kap * kap);
  float N = Nd > 0.0f ? 1.0f / Nd : 1.0f;
  float Fy = (a * N * qq * K * (1.0f - sg * sc) + sc) * Lz * Gy;
  float Fx = kap * N * K * Lz * Gx;
  aligning = -6.79579e-5f * Fy / (1.0f + slide);
  lat_force_ratio = Fy / Fymax;
  long_force_ratio = Fx / (Lz * Gx);
  lat_force_filtered = 0.9f * lat_force_filtered + 0.1f * Fy;
  Point3D Tf = scale(add(scale(lat, Fy), scale(head_w, Fx)), -size_scale);
  float tl = len(Tf);
  // Scaling the whole vector caps its size without turning it.
  if (tl > 10000.0f) Tf = scale(Tf, 10000.0f / tl);
  // The reaction on the wheel: a tyre force that slows the car spins the wheel up, so push is
  // positive under braking.
  tc.push = -dot(Tf, head_w);
  tire_spin_force = tc.push;
  slip_scale = Cx / (Gx * Lz);
  surface_grip = g;
  // How far the tyre's longitudinal force follows a change of the spin
  // within this tick (through the slip filter), as a fraction of the
  // spin step it would take.
  float dFdk = FMax(0.0f, K_slope) * (1.0f - w) * Cx;
  // The FMax in dFdk keeps a falling tyre curve from making this negative, which could bring the
  // divisor 1 + ge in SpinStep close to zero.
  slip_gain = PHYS_TICK_S * inv_inertia * size_scale * dFdk * radius / V;
  // The body takes the tyre force less its share along the anti-dive and
  // anti-squat axis.
  tire_force = Tf;
  body_force = sub(Tf, scale(anti_axis_world, dot(Tf, anti_axis_world)));
  CarForce(car, body_force, mount_world);
  tc.load = Lz;
  tc.forward_speed = Vlong;
  tc.velocity = Vm;
  return tc;
}

void Wheel::SurfaceEffects(Car* car, const SurfaceProps& props, const Point3D& n, const TireContact& tc) {
  // A negative effect means the surface has none of its own, and the previous value stays.
  if (props.effect >= 0) surface_effect = (uint8_t)props.effect;
  switch (props.marks) {
    case SurfaceMarks::Skid:
      // A slide of 0.8 sets the light mark alone; at 1.0 both are set.
      flags = slide > 0.9f ? WHEEL_MARK_DARK : 0;
      if (slide > 0.7f) flags |= WHEEL_MARK_LIGHT;
      break;
    case SurfaceMarks::SprayWhenSliding:
      flags = slide > 1.5f ? WHEEL_SPRAY : 0;
      break;
    case SurfaceMarks::None:
      flags = 0;
      break;
    case SurfaceMarks::Spray:
      flags = WHEEL_SPRAY;
      break;
  }
  // Ground drag, at a point between the wheel and the car's centre.
  Point3D Vd = scale(tc.velocity, 0.0173076913f);
  // The drag grows with speed until the scaled vector reaches length 1, near 57.8 m/s, and is
  // constant beyond.
  if (len2(Vd) > 1.0f) VectorNormalize(&Vd);
  Point3D G = scale(Vd, -props.drag * tc.load);
  if (props.drag != 0.0f) CarForce(car, G, add(scale(mount_world, 0.3f), scale(car->place.origin, 0.7f)));
  if (car->realism == 0) {
    Point3D right = row(car->place, 0);
    // Rises from zero at slide 0.5 to full at 2.5: slide 1.5 gives 0.5 on road, while other
    // surfaces stop at 0.1.
    float h = FMin(FMin(1.0f, FMax(0.0f, slide - 0.5f) * 0.5f), SurfaceIs(surface, Surface::Road) ? 1.0f : 0.1f);
    Point3D A = scale(right, dot(right, G) * h * n.y);
    float sp2 = len2(car->velocity);
    // Opposes the motion by 2.5 times the sideways force. The speed test avoids dividing by almost
    // nothing when the car stands.
    if (sp2 > 0.1f) A = add(A, scale(car->velocity, fabsf(dot(right, A)) * -2.5f / sqrtf(sp2)));
    CarForce(car, A, car->place.origin);
  }
  blocked = (fabsf(spin) < 0.5f && fabsf(tc.forward_speed) > 2.0f) ? 1 : 0;
  bool spinning = drive_torque > 1.0f && fabsf(tc.forward_speed) < 0.2f && fabsf(spin) > 5.0f;
  if (!spinning)
    stuck_ticks = 0;
  else if (stuck_ticks < WHEEL_STUCK_TICKS)
    stuck_ticks++;
  // Needs WHEEL_STUCK_TICKS ticks of spinning without a break; a single tick without it starts the
  // count again. The count stops at the limit, so it cannot overflow.
  stuck = stuck_ticks >= WHEEL_STUCK_TICKS ? 1 : 0;
}

void Wheel::SpinStep(Car* car, float lock, float drive, float tire_push, float friction) {
  // The tyre's pull toward the road speed is taken implicitly, with the road
  // speed moving at the car's acceleration, so that a stiff tyre cannot
  // throw the spin past it in one tick; friction stops the wheel but never
  // turns it back.
  float ge = (1.0f - lock) * slip_gain;
  float acc = CarPartsOf(*car).long_g * 9.81f;
  // Dividing by 1 + ge shrinks the step when the tyre reacts strongly: ge = 3 leaves a quarter of
  // it. With ge = 0 this is a plain explicit step.
  float s = spin + ((1.0f - lock) * inv_inertia * (drive + tire_push) * PHYS_TICK_S + ge * acc * PHYS_TICK_S / radius) /
                       (1.0f + ge);
  float f = (1.0f - lock) * inv_inertia * friction * PHYS_TICK_S / (1.0f + ge);
  // Friction stops at zero: s = 0.5 with f = 0.8 gives 0, not -0.3.
  spin = s > 0.0f ? FMax(0.0f, s - f) : FMin(0.0f, s + f);
  spin_rpm = spin * 9.5492964f;
}

// Fills 56 bytes, so o must have that much room: floats at offsets 0 to 48, then the flags and
// padding. The offsets are a fixed layout that readers depend on.
void Wheel::WriteMessage(unsigned char* o, const Car* car) const {
  Point3D p = sub(add(mount, *mount_offset), PhobAccess::BodyOffset(car));
  // Raises the wheel by its travel, limited because FindGround allows compression beyond
  // max_compression.
  float y = p.y + FMin(max_compression, compression);
  put_f(o + 0, p.x);
  put_f(o + 4, y);
  put_f(o + 8, p.z);
  put_f(o + 12, y);
  put_f(o + 16, steer_angle);
  put_f(o + 20, camber_angle);
  put_f(o + 24, spin);
  put_f(o + 28, rotation);
  put_f(o + 32, slide);
  put_f(o + 36, lat_force_ratio);
  put_f(o + 40, long_force_ratio);
  // The test avoids dividing by zero travel; the ratio stops at 1.
  put_f(o + 44, max_compression > 0.0f ? FMin(1.0f, compression / max_compression) : 0.0f);
  put_f(o + 48, brake_temp);
  o[52] = flags;
  // Padding is zeroed so no stale bytes go out with the message.
  o[53] = o[54] = o[55] = 0;
}

// Packs into five bytes. The values are clamped, scaled to 0..32768 and cut to their top byte,
// giving 0..128. Ranges and scales must match ReadReplay.
void Wheel::WriteReplay(unsigned char* o) const {
  o[0] = (unsigned char)(((int)((Clampf(rotation, -6.2831855f, 6.2831855f) + 6.2831855f) * 2607.5945f)) >> 8);
  // Spin 50 gives 24576, stored as 96, and reads back as 0.75 * 200 - 100 = 50. One step is 1.5625
  // rad/s.
  o[1] = (unsigned char)(((int)((Clampf(spin, -100.0f, 100.0f) + 100.0f) / 200.0f * 32768.0f)) >> 8);
  o[2] = (unsigned char)(((int)(Clampf(compression, 0.0f, 2.0f) / 2.0f * 32768.0f)) >> 8);
  o[3] = (unsigned char)(((int)(Clampf(slide, 0.0f, 10.0f) / 10.0f * 32768.0f)) >> 8);
  o[4] = flags;
}

// Rebuilds the wheel between records a and b, where t = 0 gives a and t = 1 gives b. The car's
// place and velocity must already be set for this moment.
void Wheel::ReadReplay(const unsigned char* a, const unsigned char* b, float t, Car* car) {
  auto lerp = [t](unsigned char x, unsigned char y) {
    float fx = x * 256.0f / 32768.0f, fy = y * 256.0f / 32768.0f;
    return fx + (fy - fx) * t;
  };
  rotation = lerp(a[0], b[0]) * 32768.0f / 2607.5945f - 6.2831855f;
  spin = lerp(a[1], b[1]) * 200.0f - 100.0f;
  compression = lerp(a[2], b[2]) * 2.0f;
  slide = lerp(a[3], b[3]) * 10.0f;
  // Flags are bits and cannot be blended, so the earlier record's are used.
  flags = a[4];
  // The bent state travels inside the flags. It must be restored before Geometry, which picks its
  // formulas by it.
  bent = (flags >> 6) & 1;
  Geometry(car);
  velocity = car->velocity;
  Point3D mp = add(*mount_offset, mount);
  car->PointToWorld(&mount_world, &mp);
}
