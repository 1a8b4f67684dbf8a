// The tyre formulas and the drivetrain parts against hand-computed values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kernel_fixture.h"
#include "physics/damper.h"
#include "physics/gearbox.h"
#include "physics/physics_local.h"
#include "physics/tire.h"

namespace {

ztest::KernelOptions Mem() {
  ztest::KernelOptions o;
  o.mem = true;
  return o;
}

TireDesc Desc() {
  TireDesc d{};
  d.ref_width = 200;
  d.inertia = 20;
  d.mass = 40;
  d.B = 0.75f;
  d.C = 1.5f;
  d.D = 1.0f;
  d.E = 0.0f;
  d.grip_load1 = 1000;
  d.grip_mu1 = 1.1f;
  d.grip_load2 = 2000;
  d.grip_mu2 = 1.0f;
  d.stiff_load1 = 1000;
  d.stiff_1 = 1000;
  d.stiff_load2 = 2000;
  d.stiff_2 = 1800;
  d.camber_stiffness = 0.1f;
  d.long_stiffness = 1.5f;
  d.long_grip = 1.05f;
  d.camber_grip_angle = 5;
  d.camber_grip_gain = 0.05f;
  return d;
}

// A driven part turning at a set speed that takes any torque.
struct FixedSpeed : DrivePart {
  float s = 0;
  float GetSpeed() override { return s; }
  void ApplyTorque(float) override {}
};

}  // namespace

TEST(Tire, CoefficientsThroughTheDescriptionPoints) {
  ztest::KernelScope k(Mem());
  Tire* t = TireFromDesc(Desc(), 250);
  EXPECT_NEAR(t->CorneringStiffness(4450), 255747.0f, 2.0f);
  EXPECT_NEAR(t->CorneringStiffness(8900), 460345.0f, 4.0f);
  EXPECT_NEAR(t->Grip(4450), 1.1f, 1e-5f);
  EXPECT_NEAR(t->Grip(8900), 1.0f, 1e-5f);
  EXPECT_NEAR(t->width_scale, 1.25f, 1e-6f);
  EXPECT_FLOAT_EQ(t->Shape(0), 0.0f);
  // C = 1.5, E = 0: the peak D where B u = tan(pi / 3).
  EXPECT_NEAR(t->Shape(tanf(3.14159265f / 3) / 0.75f), 1.0f, 1e-5f);
  // The grip line is kept above a small floor at loads where it would fall to zero.
  EXPECT_GT(t->Grip(1e7f), 0.0f);
  TireDestroy(t);
}

TEST(Tire, CamberGripFactorAndCombinedForce) {
  ztest::KernelScope k(Mem());
  Tire* t = TireFromDesc(Desc(), 200);
  float s = t->camber_limit, g = t->camber_gain;
  struct {
    float slip, camber, want;
  } cg[] = {{0.1f, s, 1 + g}, {-0.1f, s, 1 - g}, {0.1f, 2 * s, 1 + g}, {-0.1f, -2 * s, 1 + g}, {0.1f, 0, 1}};
  for (auto& c : cg) EXPECT_NEAR(t->CamberGripFactor(0, c.slip, c.camber), c.want, 1e-6f) << c.slip << " " << c.camber;
  // Slip angle and ratio 0: no longitudinal force, camber thrust only.
  float out[3], slide = -1;
  const float L = 4000, gamma = 0.02f;
  t->GetForce(out, L, 0, gamma, 0, 1, &slide);
  float Gy = t->Grip(L) * t->CamberGripFactor(L, 0, gamma);
  float sc = t->CamberStiffness(L) * gamma / (Gy * L);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
  EXPECT_NEAR(out[0], sc * Gy * L, 1e-2f);
  EXPECT_FLOAT_EQ(out[1], L);
  // Slide from the combined slip: u = 1.5 gives 0, u = 3 gives 1 (pure lateral slip).
  for (float u : {1.5f, 3.0f}) {
    float alpha = u * t->Grip(L) * L / t->CorneringStiffness(L);
    t->GetForce(out, L, alpha, 0, 0, 1, &slide);
    EXPECT_NEAR(slide, u * 0.6666667f - 1 > 0 ? u * 0.6666667f - 1 : 0, 1e-4f) << u;
  }
  // Force grows with slip and saturates near grip x load.
  float prev = 0, peak = 0;
  for (int i = 1; i <= 40; i++) {
    t->GetForce(out, L, i * 0.005f, 0, 0, 1, nullptr);
    if (i <= 5) {
      EXPECT_GT(out[0], prev);
    }
    prev = out[0];
    peak = fmaxf(peak, out[0]);
  }
  EXPECT_NEAR(peak, t->Grip(L) * L, 0.05f * t->Grip(L) * L);
  TireDestroy(t);
}

// The tyre's own arc tangent stays within float noise of the library's
// over the whole range, at the branch points and at the ends.
TEST(Tire, ArcTangentWithinFloatNoise) {
  auto ulps = [](float a, float b) {
    int32_t ia, ib;
    memcpy(&ia, &a, 4);
    memcpy(&ib, &b, 4);
    if ((ia < 0) != (ib < 0)) return a == b ? 0 : 1 << 30;
    return std::abs(ia - ib);
  };
  int worst = 0;
  for (float x = 1e-6f; x < 1e6f; x *= 1.0007f)
    for (float s : {1.0f, -1.0f}) worst = std::max(worst, ulps(TireAtan(s * x), atanf(s * x)));
  for (float x : {0.41421357f, 0.41421354f, 0.4142136f, 1.0f, 2.4142134f, 2.4142137f, 1e30f, 1e-30f})
    worst = std::max(worst, ulps(TireAtan(x), atanf(x)));
  EXPECT_LE(worst, 4);
  EXPECT_EQ(TireAtan(0.0f), 0.0f);
  EXPECT_TRUE(std::signbit(TireAtan(-0.0f)));
  EXPECT_EQ(TireAtan(INFINITY), atanf(INFINITY));
  EXPECT_EQ(TireAtan(-INFINITY), atanf(-INFINITY));
  EXPECT_TRUE(std::isnan(TireAtan(NAN)));
}

TEST(Tire, ShapeSlopeIsTheCurvesDerivative) {
  ztest::KernelScope k(Mem());
  for (float E : {0.0f, -0.2f, 0.5f}) {
    TireDesc d = Desc();
    d.E = E;
    Tire* t = TireFromDesc(d, 200);
    for (float u : {0.0f, 0.5f, 1.5f, 2.5f, 4.0f, 12.0f}) {
      const float h = 1e-3f;
      float want = (t->Shape(u + h) - t->Shape(u - h)) / (2 * h);
      EXPECT_NEAR(t->ShapeSlope(u), want, 2e-3f) << "E " << E << " u " << u;
      // The wheel asks for both at once: the same figures, to the bit.
      float f = 0, s = 0;
      t->ShapeAndSlope(u, &f, &s);
      EXPECT_EQ(f, t->Shape(u)) << "E " << E << " u " << u;
      EXPECT_EQ(s, t->ShapeSlope(u)) << "E " << E << " u " << u;
    }
    TireDestroy(t);
  }
}

TEST(Tire, DescriptionsThatWouldDivideByZeroAreRefused) {
  struct {
    const char* what;
    void (*spoil)(TireDesc&);
  } cases[] = {
      {"reference width", [](TireDesc& d) { d.ref_width = 0; }},
      {"grip load points", [](TireDesc& d) { d.grip_load2 = d.grip_load1; }},
      {"grip load", [](TireDesc& d) { d.grip_load1 = 0; }},
      {"stiffness load points", [](TireDesc& d) { d.stiff_load2 = d.stiff_load1; }},
      {"camber grip angle", [](TireDesc& d) { d.camber_grip_angle = 0; }},
      {"long factor", [](TireDesc& d) { d.long_stiffness = 0; }},
      {"nan", [](TireDesc& d) { d.B = NAN; }},
      {"stiffness negative at high load", [](TireDesc& d) { d.stiff_2 = 1000; }},
  };
  std::string err;
  TireDesc good = Desc();
  EXPECT_TRUE(TireDescValidate(good, &err)) << err;
  for (auto& c : cases) {
    TireDesc d = Desc();
    c.spoil(d);
    EXPECT_FALSE(TireDescValidate(d, &err)) << c.what;
    EXPECT_FALSE(err.empty());
  }
  unsigned char bytes[120];
  memcpy(bytes, &good, 120);
  TireDesc back;
  EXPECT_FALSE(TireDescParse(bytes, 116, &back, &err));
  EXPECT_TRUE(TireDescParse(bytes, 120, &back, &err)) << err;
}

TEST(Drivetrain, TorqueCurveAndEngineIdle) {
  TorqueCurve c;
  // 300 hp at 6500 rpm, 280 lb ft at 4800 rpm, no friction.
  c.Set(300, 6500, 280, 4800, 0);
  float Tp = 300.0f / 6500 * 5252 * 1.3515152f, Tt = 280 * 1.3515152f;
  EXPECT_NEAR(c.At(4800, 1), Tt, 0.01f);  // the vertex of the parabola
  EXPECT_NEAR(c.At(6500, 1), Tp, 0.01f);
  EXPECT_NEAR(c.At(7000, 1), c.a * 49e6f + c.b * 7000 + c.c - Tp * 0.000125f * 500, 0.01f);
  EXPECT_NEAR(c.At(4800, 0.5f), Tt * 0.5f, 0.01f);
  // Half throttle at half the rev limit gives full torque.
  Engine e;
  e.Setup(nullptr, 0.2f, 0.005f, c, 7000, 900);
  e.speed = 3500;
  e.throttle = 0.5f;
  float m = fminf(1.0f, (e.idle_throttle + (1 - e.idle_throttle) * 0.5f) * 7000 / 3500);
  EXPECT_FLOAT_EQ(m, 1.0f);
  EXPECT_GT(e.idle_throttle, 0.0f);
  EXPECT_LT(e.idle_throttle, 0.2f);
}

TEST(Drivetrain, UnloadedEngineSettlesAtIdle) {
  // Two engines whose torque rises with speed at idle (the first more
  // steeply than its friction): left alone, each comes to idle from below
  // and above instead of dying or hanging above it.
  struct {
    float hp, np, tq, nt, friction, inertia, limit, idle;
  } engines[] = {
      {300, 6500, 280, 4800, 0.004f * 1.3515152f, 3.5f * 0.0422798656f, 7200, 900},
      {420, 6000, 400, 4200, 0.005f * 1.3515152f, 4.5f * 0.0422798656f, 6600, 800},
  };
  for (auto& x : engines) {
    TorqueCurve c;
    c.Set(x.hp, x.np, x.tq, x.nt, x.friction);
    for (float from : {450.0f, x.idle, 1500.0f, 4000.0f}) {
      Engine e;
      e.Setup(nullptr, x.inertia, x.friction, c, x.limit, x.idle);
      e.speed = from;
      e.throttle = 0;
      for (int i = 0; i < 10 * 62; i++) e.ApplyTorque(0);
      EXPECT_NEAR(e.speed, x.idle, 5.0f) << x.hp << " hp from " << from;
      EXPECT_FALSE(e.stalled) << x.hp << " hp from " << from;
    }
  }
}

TEST(Drivetrain, AutomaticGearChoice) {
  // A grand tourer's engine and six gears, the last a long overdrive: the
  // gearbox picks the gear that gives the most drive at the car's speed.
  FixedSpeed wheel;
  const float f = 0.005f * 1.3515152f;
  TorqueCurve c;
  c.Set(420, 6000, 400, 4200, f);
  const float r[7] = {2.97f, 2.07f, 1.43f, 1.0f, 0.84f, 0.56f, 0};
  struct Case {
    const char* what;
    int engaged;
    float input_rpm, engine_rpm, hold;
    int want;
  } cases[] = {
      {"below the limit without a stronger gear", 1, 6000, 6100, 50, 1},
      {"first at the limiter", 1, 6560, 6650, 50, 2},
      {"fourth past the point where fifth is stronger", 4, 6530, 6600, 250, 5},
      {"fifth just after that shift", 5, 6530 * 0.84f, 5600, 250, 5},
      {"fifth at the limiter, sixth cannot hold the speed", 5, 6560, 6650, 350, 5},
      {"fifth at the limiter, sixth can still gain speed", 5, 6560, 6650, 100, 6},
      {"sixth where fifth would run at 6068 rpm", 6, 6068 * 0.56f / 0.84f, 4100, 300, 5},
      {"third at 3000 rpm", 3, 3000, 3100, 50, 2},
  };
  for (const Case& k : cases) {
    Engine e;
    e.Setup(nullptr, 0.19f, f, c, 6600, 800);
    Clutch cl;
    cl.Init(nullptr, 1600);
    Gearbox g;
    g.Setup(nullptr, 0.21f, 0.002f, 6, r, &e, &cl);
    g.SetDriven(&wheel);
    g.Select(k.engaged);
    g.gear_engaged = k.engaged;
    g.ratio = r[k.engaged - 1];
    g.shift_state = 0;
    g.input_speed = k.input_rpm;
    wheel.s = k.input_rpm / g.ratio;
    e.speed = k.engine_rpm;
    e.filtered_throttle = 1;
    g.hold_torque = k.hold;
    EXPECT_EQ(g.PickGear(), k.want) << k.what;
  }
}

TEST(Drivetrain, ShockCurveGearsAndDifferential) {
  ShockCurve s;
  s.Set(1000, 3000, 2000, 2000);
  EXPECT_NEAR(s.GetDamping(0.1016f), 1000, 0.5f);
  EXPECT_NEAR(s.GetDamping(0.762f), 3000, 0.5f);
  EXPECT_NEAR(s.GetDamping(-0.5f), 2000, 0.5f);
  ShockCurve z;
  z.Set(0, 0, 0, 0);
  EXPECT_EQ(z.GetDamping(1), 0.0f);
  EXPECT_EQ(z.GetDamping(-1), 0.0f);
  struct {
    float r[7];
    int n;
  } gears[] = {{{3.5f, 2.0f, 0.005f, 1.0f}, 2}, {{3, 2, 1.5f, 1.2f, 1, 0.8f, 0.7f}, 7}, {{0.01f, 2}, 0}};
  for (auto& g : gears) EXPECT_EQ(GearCount(g.r), g.n);
  // The differential: lock torque zero at equal speeds, split by ratio.
  struct Part : DrivePart {
    float s = 0, got = 0;
    float GetSpeed() override { return s; }
    void ApplyTorque(float t) override { got = t; }
  } a, b;
  Differential d;
  d.Init(nullptr, 3.0f, 2.0f);
  d.Connect(&a, &b);
  a.s = b.s = 100;
  d.ApplyTorque(100);
  EXPECT_FLOAT_EQ(a.got, 150);
  EXPECT_FLOAT_EQ(b.got, 150);
  EXPECT_FLOAT_EQ(d.GetSpeed(), 300);
  b.s = 110;
  d.ApplyTorque(0);
  EXPECT_FLOAT_EQ(a.got, 20);
  EXPECT_FLOAT_EQ(b.got, -20);
}

TEST(Drivetrain, AutomaticClutchShifts) {
  FixedSpeed wheel;
  TorqueCurve c;
  c.Set(300, 6500, 280, 4800, 0.005f);
  Engine e;
  e.Setup(nullptr, 0.2f, 0.005f, c, 7000, 900);
  Clutch cl;
  cl.Init(nullptr, 1500);
  Gearbox g;
  const float r[7] = {3.2f, 2.1f, 1.5f, 1.2f, 1.0f, 0.8f, 0};
  g.Setup(nullptr, 0.21f, 0.002f, 6, r, &e, &cl);
  g.SetDriven(&wheel);
  e.speed = 3000;
  // Reverse from first gear engages at once and drives with first's ratio negated.
  g.Select(1);
  g.Update(true);
  EXPECT_EQ(g.gear_engaged, 1);
  g.Select(-1);
  g.Update(true);
  EXPECT_EQ(g.gear_engaged, -1);
  EXPECT_FLOAT_EQ(g.ratio, -3.2f);
  // An upshift declutches, goes through neutral and engages the new gear.
  g.Select(1);
  g.Update(true);
  for (int i = 0; i < 20; i++) g.Update(true);
  EXPECT_EQ(g.gear_engaged, 1);
  EXPECT_EQ(g.shift_state, 0);
  g.Select(2);
  bool neutral = false;
  for (int i = 0; i < 40; i++) {
    g.Update(true);
    neutral |= g.gear_engaged == 0;
  }
  EXPECT_TRUE(neutral);
  EXPECT_EQ(g.gear_engaged, 2);
  EXPECT_FLOAT_EQ(g.ratio, 2.1f);
  EXPECT_FLOAT_EQ(cl.engagement, 1.0f);
  // Without the automatic clutch the selection is engaged at once.
  g.Select(4);
  g.SetClutchInput(0.3f);
  g.Update(false);
  EXPECT_EQ(g.gear_engaged, 4);
  EXPECT_FLOAT_EQ(cl.engagement, 0.3f);
}
