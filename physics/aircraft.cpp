// The aircraft variant's propeller and lifting surfaces.
#include "physics/aircraft.h"

#include <cmath>

#include "physics/phobdyno_local.h"
#include "physics/phys_vec_local.h"

using namespace pv;

namespace {
float Clamp1(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }
}  // namespace

// Treats the whole propeller as one blade section on a 0.7 arm, then hands the shaft torque on to
// the Rotor.
void Propeller::ApplyTorque(float x) {
  Point3D fwd = row(car->place, 2);
  float V = dot(fwd, car->velocity);
  float tip = speed * RPM_TO_RAD_S * 0.7f;
  // The blade is pitched 25 degrees (0.436 rad), and forward speed lowers the angle it meets the
  // air at. At rest that is the full 0.436, so cl saturates at 1; lift vanishes when V reaches
  // about 0.47 of tip.
  float angle = atan2f(-V, tip) + 0.43633232f;
  float cl = Clamp1(angle * 3.8197186f);
  float cd = fminf(angle * angle * 0.13131225f, 0.5f) + 0.006f;
  // V * fabsf(V) keeps the sign, so drag also opposes backward motion.
  float thrust = (cl * 1.2f * (V * V + tip * tip) - cd * V * fabsf(V)) * 0.645f;
  Point3D at;
  car->PointToWorld(&at, &position);
  DynoAccess::AddForce(car, scale(fwd, thrust), at);
  // Blade drag always opposes the spin; 0.4515 is the thrust's factor 0.645 times the 0.7 arm.
  Rotor::ApplyTorque(cd * tip * fabsf(tip) * -0.45149997f + x);
}

LiftSurface::LiftSurface(const Point3D& p, float s, float c, int v, PhobDyno* owner)
    : car(owner), span(s), chord(c), position(p), vertical(v) {}

void LiftSurface::Update() {
  const Matrix& R = mat(car->place);
  car->PointToWorld(&world_position, &position);
  // Needs the world_position computed just above, so that the body's rotation counts at the
  // surface.
  Point3D v = DynoAccess::PointVelocity(car, world_position);
  local_velocity = to_body(v, R);
  float s = len(v);
  // Below speed 1 the vector is left short instead of normalised, so the angle fades out and
  // nothing divides by zero.
  Point3D u = scale(v, 1.0f / fmaxf(s, 1.0f));
  Point3D n = row(R, vertical ? 0 : 1), fwd = row(R, 2);
  // Sinking raises the angle: v = (0, -1, 10) on a level body gives about 0.1 rad, so cl = 0.38 *
  // 1.6 = 0.61, upwards.
  float angle = deflection - dot(n, u);
  float area = span * chord * 0.2f;
  // No lift when moving backwards; drag remains.
  float cl = dot(v, fwd) < 0.0f ? 0.0f : Clamp1(angle * 3.8197186f) * 1.6f;
  float cd = fminf(angle * angle * 0.13131225f, 0.05f) + 0.006f;
  DynoAccess::AddForce(car, scale(sub(scale(n, cl), scale(fwd, cd)), area * s * s * 0.645f), world_position);
}
