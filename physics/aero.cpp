// Aerodynamic surfaces.
#include "physics/aero.h"

#include <cmath>
#include <cstring>

#include "physics/phys_assert.h"
#include "useful/units.h"

namespace {

// Shared by all callers of AeroGetDesc. An entry that has not been Set has zero coefficients and
// so yields no force.
AeroDesc g_desc[MAX_AERO];

// The inverse of m by cofactors over the determinant.
Matrix Inverse(const Matrix& m) {
  const float* e = m.m;
  float c00 = e[4] * e[8] - e[5] * e[7], c01 = e[5] * e[6] - e[3] * e[8], c02 = e[3] * e[7] - e[4] * e[6];
  float c10 = e[2] * e[7] - e[1] * e[8], c11 = e[0] * e[8] - e[2] * e[6], c12 = e[1] * e[6] - e[0] * e[7];
  float c20 = e[1] * e[5] - e[2] * e[4], c21 = e[2] * e[3] - e[0] * e[5], c22 = e[0] * e[4] - e[1] * e[3];
  // Expansion along the first row. It must not be zero; for Fit this means that the three angles
  // have to be distinct.
  float det = e[0] * c00 + e[1] * c01 + e[2] * c02;
  Matrix r = {{c00 / det, c10 / det, c20 / det, c01 / det, c11 / det, c21 / det, c02 / det, c12 / det, c22 / det}};
  return r;
}

// Coefficients (a, b, c) with a x_i^2 + b x_i + c = y_i: y as a row vector
// times the inverse of the transposed matrix of rows (x_i^2, x_i, 1).
Point3D Fit(const float x[3], const float y[3]) {
  // Column i holds (x_i^2, x_i, 1), so (a, b, c) times t gives y. Points (-1, 1), (0, 0), (1, 1)
  // fit to a = 1, b = 0, c = 0.
  Matrix t;
  for (int i = 0; i < 3; i++) {
    t.m[0 * 3 + i] = x[i] * x[i];
    t.m[1 * 3 + i] = x[i];
    t.m[2 * 3 + i] = 1.0f;
  }
  Matrix inv = Inverse(t);
  Point3D v = {y[0], y[1], y[2]}, out;
  VectorMatrixMultiply(&out, &v, &inv);
  return out;
}

float Clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

void AeroDesc::Set(const AeroRecord& r) {
  kind = r.kind;
  min_angle = r.min_angle * kRadiansPerDegree;
  max_angle = r.max_angle * kRadiansPerDegree;
  float x[3], l[3], d[3];
  for (int i = 0; i < 3; i++) {
    // The fit is made in radians because Lift and Drag evaluate it at angles in radians.
    x[i] = r.angle[i] * kRadiansPerDegree;
    l[i] = r.lift[i] * 0.0022528125f;
    d[i] = r.drag[i] * 0.0022528125f;
  }
  Point3D cl = Fit(x, l), cd = Fit(x, d);
  lift_a = cl.x;
  lift_b = cl.y;
  lift_c = cl.z;
  drag_a = cd.x;
  drag_b = cd.y;
  drag_c = cd.z;
}

float AeroDesc::Lift(float speed, float angle) const {
  // Holding the angle to the range keeps the parabola from running away outside the measured
  // points.
  float x = Clampf(angle, min_angle, max_angle);
  return (lift_a * x * x + lift_b * x + lift_c) * speed * speed;
}

float AeroDesc::Drag(float speed, float angle) const {
  float x = Clampf(angle, min_angle, max_angle);
  return (drag_a * x * x + drag_b * x + drag_c) * speed * speed;
}

void AeroDesc::Force(Point3D* out, const Point3D& v, const Point3D& n, const Point3D& t, float d) const {
  // The floor avoids a division by zero in still air.
  float s = fmaxf(VectorLength(&v), 0.1f);
  // The normal part of the flow over its speed is the sine of the inflow angle, used here as the
  // angle itself.
  float alpha = d - (n.x * v.x + n.y * v.y + n.z * v.z) / s;
  // Lift depends on the flow along the chord only and changes sign with its direction; drag uses
  // the full speed.
  float f = t.x * v.x + t.y * v.y + t.z * v.z;
  float sign = -f > 0.0f ? 1.0f : -1.0f;
  float lift = Lift(fabsf(f), alpha) * sign;
  // Divided by the speed because v is not a unit vector: v * k then has the length of the drag.
  float k = Drag(s, alpha) / s;
  out->x = n.x * -lift + v.x * k;
  out->y = n.y * -lift + v.y * k;
  out->z = n.z * -lift + v.z * k;
}

void AeroBegin() {}
void AeroEnd() {}

AeroDesc* AeroGetDesc(int n) {
  PHYS_ASSERT(n >= 0, "aero", "n >= 0");
  PHYS_ASSERT(n < MAX_AERO, "aero", "n < MAX_AERO");
  return &g_desc[n];
}
