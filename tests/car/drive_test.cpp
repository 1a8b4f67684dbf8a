// The headless drive: a car built from its generated car set, driven by a
// scripted driver through the physics task's passes; its figures printed and
// checked against broad bands.
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "car_world.h"
#include "physics/car_local.h"
#include "physics/input_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics_local.h"
#include "physics/surface.h"
#include "physics/surface_local.h"

using namespace cartest;
using namespace pv;

namespace {

struct Figures {
  float t60 = -1, t100 = -1, quarter_t = -1, quarter_v = -1, top = 0, brake60 = -1, brake100 = -1, lat_g = 0;
  float rest_drift = 0;
};

const float kMph60 = 26.8224f, kKmh100 = 27.7778f;

Figures Drive(const char* name) {
  Figures f;
  CarWorld w;
  w.Begin({PlayerRecord(name, P(0, 0.6f, -2800))});
  Car* c = w.GetCar();
  EXPECT_TRUE(c);
  if (!c) return f;
  // Settle on the brakes, then stand still for two seconds.
  DriverSetInputs(0, 0, 1, 0, 0);
  w.Tick(125);
  Point3D at = c->place.origin;
  w.Tick(125);
  f.rest_drift = len(sub(c->place.origin, at));
  // Full throttle from standstill.
  DriverSetInputs(0, 1, 0, 0, 0);
  Point3D start = c->place.origin;
  float t = 0;
  for (int i = 0; i < 60 * 62 && c->place.origin.z < 2700; i++) {
    w.Tick();
    t += PHYS_TICK_S;
    float v = c->Speed();
    float d = len(sub(c->place.origin, start));
    if (f.t60 < 0 && v >= 26.8224f) f.t60 = t;
    if (f.t100 < 0 && v >= 27.7778f) f.t100 = t;
    if (f.quarter_t < 0 && d >= 402.336f) {
      f.quarter_t = t;
      f.quarter_v = v;
    }
    f.top = fmaxf(f.top, v);
  }
  // Braking from 100 km/h and from 60 mph in one stop: slow down on the
  // brakes to just above 100 km/h, then full brake.
  DriverSetInputs(0, 0, 0.6f, 0, 0);
  for (int i = 0; i < 60 * 62 && c->Speed() > 28.5f; i++) w.Tick();
  DriverSetInputs(0, 0, 1, 0, 0);
  Point3D from100{}, from60{};
  bool timing100 = false, timing60 = false;
  for (int i = 0; i < 20 * 62; i++) {
    w.Tick();
    if (!timing100 && c->Speed() <= kKmh100) {
      timing100 = true;
      from100 = c->place.origin;
    }
    if (!timing60 && c->Speed() <= kMph60) {
      timing60 = true;
      from60 = c->place.origin;
    }
    if (timing60 && c->Speed() < 0.05f) {
      f.brake100 = len(sub(c->place.origin, from100));
      f.brake60 = len(sub(c->place.origin, from60));
      break;
    }
  }
  return f;
}

// Most lateral g on a slowly tightening turn; `cruise_slide` is the most any
// wheel slides while cruising straight before it (free wheels must roll).
float SteadyCorner(const char* name, float* cruise_slide) {
  *cruise_slide = 0;
  CarWorld w;
  w.Begin({PlayerRecord(name, P(0, 0.6f, -2000))});
  Car* c = w.GetCar();
  EXPECT_TRUE(c);
  if (!c) return 0;
  DriverSetInputs(0, 0, 1, 0, 0);
  w.Tick(125);
  // Up to speed, then the steering wound on slowly with the speed held by
  // the throttle: the most the car holds on the way is its grip.
  const float want = 22.0f;
  float best = 0;
  for (int i = 0; i < 40 * 62; i++) {
    float v = c->Speed();
    float steer = i < 10 * 62 ? 0.0f : fminf(0.5f, (i - 10 * 62) * 0.0002f);
    float thr = fminf(1.0f, fmaxf(0.0f, (want - v) * 0.5f));
    DriverSetInputs(steer, thr, 0, 0, 0);
    w.Tick();
    if (i > 12 * 62 && fabsf(v - want) < 1.0f) best = fmaxf(best, fabsf(CarPartsOf(*c).lat_g));
    if (i > 6 * 62 && i < 10 * 62)
      for (const Wheel& wh : CarPartsOf(*c).wheels) *cruise_slide = fmaxf(*cruise_slide, wh.slide);
  }
  return best;
}

}  // namespace

TEST(CarDrive, FiguresArePlausible) {
  struct Band {
    const char* car;
    float t100_lo, t100_hi, q_lo, q_hi, top_lo, top_hi;
  };
  // 1990s sports car and a grand tourer: broad bands, not exact figures.
  const Band bands[] = {
      {"zorvo", 4.0f, 8.5f, 12.0f, 16.5f, 55.0f, 85.0f},
      {"kestrel", 3.5f, 8.5f, 11.5f, 16.5f, 58.0f, 90.0f},
  };
  RaceOptions(false, 2);  // no driving help, no damage: the car's own figures
  for (const Band& b : bands) {
    Figures f = Drive(b.car);
    float cruise_slide;
    float lat = SteadyCorner(b.car, &cruise_slide);
    float decel100 = kKmh100 * kKmh100 / (2.0f * f.brake100) / 9.81f;
    float decel60 = kMph60 * kMph60 / (2.0f * f.brake60) / 9.81f;
    printf(
        "%s: 0-60 mph %.2f s, 0-100 km/h %.2f s, quarter mile %.2f s at %.1f km/h, top speed %.1f km/h, "
        "60-0 mph %.1f m, 100-0 km/h %.1f m (mean %.2f g), lateral %.2f g, drift at rest %.4f m\n",
        b.car, f.t60, f.t100, f.quarter_t, f.quarter_v * 3.6f, f.top * 3.6f, f.brake60, f.brake100, decel100, lat,
        f.rest_drift);
    EXPECT_LT(f.rest_drift, 0.01f) << b.car;
    EXPECT_GT(f.t100, b.t100_lo) << b.car;
    EXPECT_LT(f.t100, b.t100_hi) << b.car;
    EXPECT_GT(f.quarter_t, b.q_lo) << b.car;
    EXPECT_LT(f.quarter_t, b.q_hi) << b.car;
    EXPECT_GT(f.top, b.top_lo) << b.car;
    EXPECT_LT(f.top, b.top_hi) << b.car;
    EXPECT_LT(cruise_slide, 0.05f) << b.car;
    EXPECT_GT(lat, 0.65f) << b.car;
    EXPECT_LT(lat, 1.3f) << b.car;
    // Full braking with the anti-lock holds the tyres near what they give
    // on the skidpad (their longitudinal grip is a little more).
    for (float d : {decel100, decel60}) {
      EXPECT_GT(d, 0.85f * lat) << b.car;
      EXPECT_LT(d, 1.15f * lat) << b.car;
    }
  }
}

// Left alone on level ground with the automatic gearbox and clutch, a car
// stays where it is with its engine at idle.
TEST(CarDrive, StandsStillWithNoInputs) {
  RaceOptions(false, 2);
  for (const char* name : {"zorvo", "kestrel"}) {
    CarWorld w;
    w.Begin({PlayerRecord(name, P(0, 0.6f, 0))});
    Car* c = w.GetCar();
    ASSERT_TRUE(c) << name;
    DriverSetInputs(0, 0, 0, 0, 0);
    w.Tick(3 * 62);
    Point3D at = c->place.origin;
    w.Tick(60 * 62);
    Point3D d = sub(c->place.origin, at);
    EXPECT_LT(sqrtf(d.x * d.x + d.z * d.z), 0.01f) << name;
    EXPECT_LT(c->Speed(), 0.001f) << name;
    EXPECT_NEAR(c->rpm, CarPartsOf(*c).engine.idle_rpm, 20.0f) << name;
  }
}

// At full throttle the automatic gearbox never takes a gear that leaves the
// car slower: once at its top speed the car stays there.
TEST(CarDrive, FullThrottleKeepsTheTopSpeed) {
  RaceOptions(false, 2);
  for (const char* name : {"zorvo", "kestrel"}) {
    CarWorld w(7000);
    w.Begin({PlayerRecord(name, P(0, 0.6f, -6900))});
    Car* c = w.GetCar();
    ASSERT_TRUE(c) << name;
    DriverSetInputs(0, 0, 1, 0, 0);
    w.Tick(125);
    DriverSetInputs(0, 1, 0, 0, 0);
    float top = 0;
    for (int i = 0; i < 100 * 62 && c->place.origin.z < 6900; i++) {
      w.Tick();
      top = fmaxf(top, c->Speed());
    }
    EXPECT_GT(c->Speed(), top - 0.3f) << name << ": top " << top * 3.6f << " km/h, at the end " << c->Speed() * 3.6f
                                      << " km/h in gear " << CarPartsOf(*c).gearbox.gear_engaged;
  }
}

// A wheel reports stuck only when it spins on the spot for a while, not
// while a car pulls away from standstill.
TEST(CarDrive, StuckFlagNeedsASustainedSpin) {
  RaceOptions(false, 2);
  auto any_stuck = [](const Car* c) {
    for (const Wheel& w : CarPartsOf(*c).wheels)
      if (w.stuck) return true;
    return false;
  };
  for (const char* name : {"zorvo", "kestrel"}) {
    CarWorld w;
    w.Begin({PlayerRecord(name, P(0, 0.6f, -2800))});
    Car* c = w.GetCar();
    ASSERT_TRUE(c) << name;
    DriverSetInputs(0, 0, 1, 0, 0);
    w.Tick(125);
    // Full throttle from standstill: the driven wheels spin up before the car
    // gets going, which is no reason to be put back.
    DriverSetInputs(0, 1, 0, 0, 0);
    int stuck_ticks = 0;
    for (int i = 0; i < 3 * 62; i++) {
      w.Tick();
      if (any_stuck(c)) stuck_ticks++;
    }
    EXPECT_EQ(stuck_ticks, 0) << name;
    EXPECT_GT(c->Speed(), 5.0f) << name;
  }
}

#if defined(__SSE2__)
// Each wheel's step up to its tyre forces, its calls on the car kept in
// calls; the wheels touching the ground, one bit each.
static unsigned StepFronts(Car* c, Wheel::CarCalls calls[4], Wheel::StepState st[4]) {
  unsigned touching = 0;
  for (int k = 0; k < 4; k++) {
    CarPartsOf(*c).wheels[k].car_calls = &calls[k];
    CarPartsOf(*c).wheels[k].StepFront(c, &st[k]);
    touching |= (unsigned)st[k].tire << k;
  }
  return touching;
}

// The tyre forces of a car's four wheels computed four at a time give each
// wheel exactly what the one-wheel formula gives it: every written field, the
// contact and the force on the body, bit for bit, with all wheels touching
// and with some lanes idle, through acceleration, sliding on full lock and
// locked-up braking.
TEST(CarDrive, TyreForcesFourAtATimeAreTheOneWheelFormulaBitForBit) {
  struct Fields {  // what TireForces writes, and the slips it reads first
    float f[16];
    Point3D tire_force, body_force;
  };
  auto get = [](const Wheel& x) {
    return Fields{{x.long_slip_raw, x.lat_slip, x.long_slip, x.slide, x.aligning, x.lat_force_ratio, x.long_force_ratio,
                   x.lat_force_filtered, x.tire_spin_force, x.slip_scale, x.surface_grip, x.slip_gain, 0, 0, 0, 0},
                  x.tire_force,
                  x.body_force};
  };
  auto put = [](Wheel& x, const Fields& v) {
    x.long_slip_raw = v.f[0], x.lat_slip = v.f[1], x.long_slip = v.f[2], x.slide = v.f[3], x.aligning = v.f[4];
    x.lat_force_ratio = v.f[5], x.long_force_ratio = v.f[6], x.lat_force_filtered = v.f[7];
    x.tire_spin_force = v.f[8], x.slip_scale = v.f[9], x.surface_grip = v.f[10], x.slip_gain = v.f[11];
    x.tire_force = v.tire_force, x.body_force = v.body_force;
  };
  auto same = [](const void* a, const void* b, size_t n) { return memcmp(a, b, n) == 0; };
  RaceOptions(false, 2);
  CarWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, -2800))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  int checked = 0, sliding = 0;
  for (int i = 0; i < 12 * 62; i++) {
    float t = (float)i / 62.0f;
    if (t < 4)
      DriverSetInputs(0, 1, 0, 0, 0);
    else if (t < 8)
      DriverSetInputs(sinf(t * 3.0f), 1, 0, 0, 0);
    else
      DriverSetInputs(0.5f, 0, 1, 1, 0);
    w.Tick();
    if (i % 5) continue;
    Wheel::CarCalls calls[4];
    Wheel::StepState st[4];
    unsigned touching = StepFronts(c, calls, st);
    Fields before[4];
    for (int k = 0; k < 4; k++) before[k] = get(CarPartsOf(*c).wheels[k]);
    for (unsigned lanes : {touching, touching & 0xAu, touching & 0x1u}) {
      if (!lanes) continue;
      Wheel::TireContact four[4], one;
      Fields after[4];
      int n[4];
      for (int k = 0; k < 4; k++) n[k] = calls[k].n;
      Wheel::TireForcesFour(CarPartsOf(*c).wheels, c, st, lanes, four);
      for (int k = 0; k < 4; k++) {
        after[k] = get(CarPartsOf(*c).wheels[k]);
        put(CarPartsOf(*c).wheels[k], before[k]);
      }
      for (int k = 0; k < 4; k++) {
        Wheel& wh = CarPartsOf(*c).wheels[k];
        if (!((lanes >> k) & 1)) {
          EXPECT_TRUE(same(&after[k], &before[k], sizeof(Fields))) << "idle lane " << k << " was written";
          EXPECT_EQ(calls[k].n, n[k]);
          continue;
        }
        ASSERT_EQ(calls[k].n, n[k] + 1);
        Wheel::CarCalls::Call by_four = calls[k].calls[--calls[k].n];
        one = wh.TireForces(c, st[k].F, st[k].ground.normal, st[k].head_w, st[k].up, SurfacePropsOf(wh.surface).grip);
        ASSERT_EQ(calls[k].n, n[k] + 1);
        Wheel::CarCalls::Call by_one = calls[k].calls[--calls[k].n];
        Fields f = get(wh);
        EXPECT_TRUE(same(&f, &after[k], sizeof(Fields))) << "tick " << i << " wheel " << k << " lanes " << lanes;
        EXPECT_TRUE(same(&one, &four[k], sizeof one)) << "tick " << i << " wheel " << k;
        EXPECT_TRUE(same(&by_one.v, &by_four.v, sizeof(Point3D)) && same(&by_one.p, &by_four.p, sizeof(Point3D)))
            << "tick " << i << " wheel " << k;
        put(wh, before[k]);
        checked++;
        if (f.f[3] > 0.0f) sliding++;
      }
    }
    for (int k = 0; k < 4; k++) CarPartsOf(*c).wheels[k].car_calls = nullptr;
  }
  EXPECT_GT(checked, 400);
  EXPECT_GT(sliding, 20);  // the slide's formula ran past its knee, not only in grip
}

// A car exactly at rest on loaded wheels (a network car put down where its
// last state left it) steps its four tyres without a division by zero: the
// game traps on one.
TEST(CarDrive, TyreForcesFourOfACarExactlyAtRestDivideByNothing) {
  RaceOptions(false, 2);
  CarWorld w;
  w.Begin({PlayerRecord("zorvo", P(0, 0.6f, -2800))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  DriverSetInputs(0, 0, 0, 0, 0);
  for (int i = 0; i < 120; i++) w.Tick();
  c->velocity = P(0, 0, 0);
  c->angular_velocity = P(0, 0, 0);
  for (Wheel& wh : CarPartsOf(*c).wheels) wh.spin = 0;
  Wheel::CarCalls calls[4];
  Wheel::StepState st[4];
  unsigned touching = StepFronts(c, calls, st);
  ASSERT_EQ(touching, 0xFu) << "every wheel on the ground";
  Wheel::TireContact four[4];
  std::feclearexcept(FE_DIVBYZERO);
  Wheel::TireForcesFour(CarPartsOf(*c).wheels, c, st, touching, four);
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));
}
#endif
