// Aerodynamic surfaces: the coefficient fit, the angle limits, the force of a
// surface in a flow, and the descriptor table's bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kernel_fixture.h"
#include "physics/aero.h"

namespace {

const float kDeg = 0.017453292f, kCoef = 0.0022528125f;

AeroRecord Rec(float lo, float hi, const float (&angle)[3], const float (&lift)[3], const float (&drag)[3]) {
  AeroRecord r{};
  r.kind = 7;
  r.min_angle = lo;
  r.max_angle = hi;
  memcpy(r.angle, angle, sizeof r.angle);
  memcpy(r.lift, lift, sizeof r.lift);
  memcpy(r.drag, drag, sizeof r.drag);
  return r;
}

float Curve(float a, float b, float c, float x) { return a * x * x + b * x + c; }

}  // namespace

TEST(Aero, CurvesPassThroughTheMeasuredPoints) {
  struct {
    float angle[3], lift[3], drag[3];
    float la, lb, lc;  // expected lift coefficients, NAN: not checked
  } cases[] = {
      // On a straight line through 0 (lift = 2 x angle): a = 0, c = 0.
      {{-10, 0, 15}, {-20, 0, 30}, {1, 1, 1}, 0.0f, 2 * kCoef / kDeg, 0.0f},
      // A constant.
      {{-5, 5, 20}, {3, 3, 3}, {0, 4, 16}, 0.0f, 0.0f, 3 * kCoef},
      // A true parabola, not centred.
      {{-12, 3, 18}, {5, -1, 9}, {0.2f, 0.1f, 0.7f}, NAN, NAN, NAN},
  };
  for (auto& k : cases) {
    AeroDesc d;
    d.Set(Rec(-30, 30, k.angle, k.lift, k.drag));
    EXPECT_EQ(d.kind, 7u);
    EXPECT_FLOAT_EQ(d.min_angle, -30 * kDeg);
    EXPECT_FLOAT_EQ(d.max_angle, 30 * kDeg);
    for (int i = 0; i < 3; i++) {
      float x = k.angle[i] * kDeg;
      EXPECT_NEAR(Curve(d.lift_a, d.lift_b, d.lift_c, x), k.lift[i] * kCoef, 2e-6f) << k.angle[i];
      EXPECT_NEAR(Curve(d.drag_a, d.drag_b, d.drag_c, x), k.drag[i] * kCoef, 2e-6f) << k.angle[i];
      // Lift and drag at speed 10: the curve times speed^2.
      EXPECT_NEAR(d.Lift(10, x), k.lift[i] * kCoef * 100, 2e-4f);
      EXPECT_NEAR(d.Drag(10, x), k.drag[i] * kCoef * 100, 2e-4f);
    }
    if (!std::isnan(k.la)) {
      EXPECT_NEAR(d.lift_a, k.la, 1e-5f);
      EXPECT_NEAR(d.lift_b, k.lb, 1e-5f);
      EXPECT_NEAR(d.lift_c, k.lc, 1e-7f);
    }
  }
}

TEST(Aero, AnglesBeyondTheRangeTakeItsEnd) {
  AeroDesc d;
  d.Set(Rec(-8, 12, {-8, 0, 12}, {-4, 1, 9}, {2, 1, 5}));
  const float lo = -8 * kDeg, hi = 12 * kDeg;
  for (float beyond : {hi + 0.001f, 0.5f, 3.0f}) {
    EXPECT_FLOAT_EQ(d.Lift(20, beyond), d.Lift(20, hi)) << beyond;
    EXPECT_FLOAT_EQ(d.Drag(20, beyond), d.Drag(20, hi)) << beyond;
  }
  EXPECT_FLOAT_EQ(d.Lift(20, -1.0f), d.Lift(20, lo));
  EXPECT_NEAR(d.Lift(20, hi), 9 * kCoef * 400, 1e-3f);
  EXPECT_NE(d.Lift(20, hi - 0.05f), d.Lift(20, hi));  // inside the range the curve is used
}

TEST(Aero, ForceOfASurfaceInAFlow) {
  AeroDesc d;
  d.Set(Rec(-20, 20, {-10, 0, 10}, {-10, 2, 14}, {3, 1, 3}));
  const Point3D n = {0, 1, 0}, t = {0, 0, 1};
  struct {
    Point3D v;
    float set;
  } cases[] = {
      {{0, 0, -30}, 0.05f},     // air from ahead along the chord
      {{0, -3, -30}, 0.0f},     // and from slightly above
      {{0, 0, 30}, 0.05f},      // from behind: the lift turns over
      {{0.03f, 0, -0.04f}, 0},  // slower than 0.1 m/s: taken as 0.1 m/s
      {{0, 0, 0}, 0.1f},
  };
  for (auto& k : cases) {
    Point3D out;
    d.Force(&out, k.v, n, t, k.set);
    float speed = std::sqrt(k.v.x * k.v.x + k.v.y * k.v.y + k.v.z * k.v.z);
    float s = std::fmax(speed, 0.1f);
    float alpha = k.set - (n.x * k.v.x + n.y * k.v.y + n.z * k.v.z) / s;
    float f = t.x * k.v.x + t.y * k.v.y + t.z * k.v.z;
    float lift = d.Lift(std::fabs(f), alpha) * (-f > 0 ? 1.0f : -1.0f);
    float drag = d.Drag(s, alpha) / s;
    EXPECT_NEAR(out.x, -n.x * lift + k.v.x * drag, 1e-4f) << k.v.z;
    EXPECT_NEAR(out.y, -n.y * lift + k.v.y * drag, 1e-4f) << k.v.z;
    EXPECT_NEAR(out.z, -n.z * lift + k.v.z * drag, 1e-4f) << k.v.z;
  }
  // By hand for the slow flow: s = 0.1, alpha = 0 - 0 = 0, f = -0.04 so the
  // lift is CL(0) x 0.0016 upwards-negated, the drag CD(0) x 0.1 along v.
  Point3D out;
  const Point3D slow = {0.03f, 0, -0.04f};
  d.Force(&out, slow, n, t, 0);
  float cl0 = 2 * kCoef, cd0 = 1 * kCoef;
  EXPECT_NEAR(out.y, -cl0 * 0.04f * 0.04f, 1e-9f);
  EXPECT_NEAR(out.x, 0.03f * cd0 * 0.01f / 0.1f, 1e-9f);
  EXPECT_NEAR(out.z, -0.04f * cd0 * 0.01f / 0.1f, 1e-9f);
}

TEST(Aero, DescriptorTableHoldsFour) {
  ztest::KernelScope k;
  for (int i = 0; i < MAX_AERO; i++) EXPECT_NE(AeroGetDesc(i), nullptr);
  EXPECT_NE(AeroGetDesc(0), AeroGetDesc(3));
  AeroBegin();
  AeroEnd();
  struct {
    int n;
    const char* text;
  } bad[] = {{4, "n < MAX_AERO"}, {-1, "n >= 0"}};
  for (auto& b : bad) {
    size_t before = k.LogText().size();
    EXPECT_DEATH(AeroGetDesc(b.n), "");
    std::string log = k.LogText();
    EXPECT_NE(log.find(b.text, before), std::string::npos) << log;
    EXPECT_NE(log.find("aero", before), std::string::npos) << log;
  }
}
