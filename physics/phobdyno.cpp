// Rigid body: forces, impulses, the fixed-tick step and corner ground contacts.
#include "physics/phobdyno.h"

#include <cmath>

#include "physics/collide.h"
#include "physics/collide_local.h"
#include "physics/phobdyno_local.h"
#include "physics/phobroot_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_vec_local.h"
#include "physics/surface_local.h"
#include "physics/terrain.h"
#include "physics/volume.h"

using namespace pv;

namespace {

// Advances a rigid body by one fixed tick at a time. Between steps, callers add forces, torques
// and weighted impulses to running sums. Step adds gravity and ground contact, turns the averaged
// impulses into force, integrates velocity before position, and empties the sums for the next
// tick. Corners act as springs against the terrain: CornerContact feeds ApplyForce, and so the
// same sums. The world inverse inertia is rebuilt at the end of Step to match the new orientation.
// Replay skips this path and sets place and velocity directly.
bool Positive(float v) { return v > 0.0f && std::isfinite(v); }

void Diagonal(Matrix& m, const Point3D& d) {
  float* f = fl(m);
  for (int i = 0; i < 9; i++) f[i] = 0.0f;
  f[0] = d.x;
  f[4] = d.y;
  f[8] = d.z;
}

// For a rotation matrix the transpose is also the inverse, which Step relies on.
Matrix Transpose(const Matrix& m) {
  Matrix t;
  const float* a = fl(m);
  float* b = fl(t);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) b[3 * j + i] = a[3 * i + j];
  return t;
}

}  // namespace

void PhobMakeDynoData(unsigned char* rec, uint32_t type, uint32_t size, float mass_lb, float ix, float iy, float iz) {
  put_u32(rec, type);
  put_u32(rec + 4, size);
  put_f(rec + 8, mass_lb);
  put_f(rec + 12, ix);
  put_f(rec + 16, iy);
  put_f(rec + 20, iz);
}

PhobDyno::PhobDyno(const PhobData* data, int msg_offset) : PhobRoot(data, msg_offset) {
  PHYS_ASSERT(data, "phobdyno", "data");
  PHYS_ASSERT(data->size >= (uint32_t)DYNO_DATA_SIZE, "phobdyno", "data->size >= sizeof(PhobDynoData)");
  const unsigned char* b = PhobBytes(data);
  float m = get_f(b + 8);
  Point3D in = get_v(b + 12);
  // Reciprocals follow: a record without a positive mass or inertia is refused
  // here rather than dividing by zero.
  PHYS_ASSERT(Positive(m), "phobdyno", "mass > 0");
  PHYS_ASSERT(Positive(in.x) && Positive(in.y) && Positive(in.z), "phobdyno", "inertia > 0");
  // Pounds become kilograms: 2200 lb gives about 1000 kg.
  mass = m * 0.4545f;
  inertia = scale(in, 0.042279862f);
  // Checked again after scaling, because a tiny positive value can underflow to zero and the
  // reciprocals below would be infinite.
  PHYS_ASSERT(Positive(mass) && Positive(inertia.x) && Positive(inertia.y) && Positive(inertia.z), "phobdyno",
              "mass > 0");
  inv_mass = 1.0f / mass;
  inv_inertia = mk(1.0f / inertia.x, 1.0f / inertia.y, 1.0f / inertia.z);
  Diagonal(body_inv_inertia, inv_inertia);
  world_inv_inertia = body_inv_inertia;
  for (Corner& c : corners) {
    c = Corner();
    c.point = c.reference = c.last_position = zero();
  }
  velocity = angular_velocity = force = torque = zero();
  acceleration = linear_impulse = angular_impulse = zero();
  PhobDyno::Reset();
}

void PhobDyno::Reset() {
  update_counter++;
  velocity = angular_velocity = force = torque = zero();
  acceleration = linear_impulse = angular_impulse = zero();
  impulse_weight = 0.0f;
  num_contacts = 0;
}

void PhobDyno::AddCorner(const Point3D& point, float stiffness, const Point3D& reference) {
  PHYS_ASSERT(num_corners < MAX_CORNERS, "phobdyno", "num_corners < MAX_CORNERS");
  Corner& c = corners[num_corners++];
  c.point = point;
  c.reference = reference;
  c.stiffness = stiffness;
  c.last_height = 0.0f;
  c.last_position = zero();
}

// Impulses are summed by weight and Step divides by the total weight, so they average rather than
// add up: 10 and 20 along one line, each with weight 1, act as 15.
void PhobDyno::AddImpulse(const Point3D& j, const Point3D& p, float w) {
  impulse_weight += w;
  linear_impulse = add(linear_impulse, scale(j, w));
  angular_impulse = add(angular_impulse, scale(cross(sub(p, place.origin), j), w));
}

void PhobDyno::AddContactImpulse(const Point3D& j, const Point3D& p, int cls, float w) {
  // Beyond MAX_CONTACTS the contact is not recorded and gets no Impact call, but its impulse still
  // counts in the sums.
  if (num_contacts < MAX_CONTACTS) {
    ContactRecord& c = contacts[num_contacts++];
    c.impulse = scale(j, w);
    c.point = p;
    c.coll_class = cls;
  }
  AddImpulse(j, p, w);
}

void PhobDyno::Step() {
  if (place.origin.y < PHOB_FALL_LIMIT) {
    // Fallen out of the world and not put back: it stays where it is.
    velocity = angular_velocity = zero();
    ClearSums();
    num_contacts = 0;
    return;
  }
  force.y += mass * -9.81f;
  for (int i = 0; i < num_corners; i++) CornerContact(&corners[i], this);
  if (PhobAccess::NumVolumes(this) > 0 && PhobAccess::Volumes(this)[0] && ground)
    PhobAccess::Volumes(this)[0]->GroundContact();
  if (fabsf(impulse_weight) > 1.1920929e-7f) {
    float inv = 1.0f / impulse_weight;
    linear_impulse = scale(linear_impulse, inv);
    angular_impulse = scale(angular_impulse, inv);
    // An impulse multiplied by the tick rate is the force that delivers it within a single tick,
    // so the integration below handles both alike.
    force = add(force, scale(linear_impulse, PHYS_TICKS_PER_S));
    torque = add(torque, scale(angular_impulse, PHYS_TICKS_PER_S));
    linear_impulse = angular_impulse = zero();
    for (int i = 0; i < num_contacts; i++) {
      // The recorded impulse already holds its weight; dividing by the total gives this contact's
      // share of the average.
      Point3D j = scale(contacts[i].impulse, inv);
      Impact(j, contacts[i].point, contacts[i].coll_class);
    }
  }
  impulse_weight = 0.0f;
  num_contacts = 0;
  // Speed is held to 300 and spin to 10, compared as squares to spare a root. The limits apply
  // before this tick's force is added.
  if (len2(velocity) > 90000.0f) {
    VectorNormalize(&velocity);
    velocity = scale(velocity, 300.0f);
  }
  if (len2(angular_velocity) > 100.0f) {
    VectorNormalize(&angular_velocity);
    angular_velocity = scale(angular_velocity, 10.0f);
  }
  // The new velocity moves the origin in the same tick, which keeps stiff contact springs steadier
  // than using the old one.
  velocity = add(velocity, scale(force, inv_mass * PHYS_TICK_S));
  acceleration = scale(force, inv_mass);
  place.origin = add(place.origin, scale(velocity, PHYS_TICK_S));
  angular_velocity = add(angular_velocity, scale(to_world(torque, world_inv_inertia), PHYS_TICK_S));
  Point3D r = scale(angular_velocity, PHYS_TICK_S);
  float angle = len(r);
  // Without spin there is no axis to divide out, so the rotation is left alone.
  if (angle > 1.1920929e-7f) {
    Matrix R;
    axis_rotation(R, scale(r, 1.0f / angle), angle);
    MatrixMultiply(&mat(place), &mat(place), &R);
  }
  // Transposed rotation, body inverse inertia, rotation: this expresses the inverse inertia in
  // world axes for the next tick's torque.
  Matrix t = Transpose(mat(place));
  Matrix a;
  MatrixMultiply(&a, &t, &body_inv_inertia);
  MatrixMultiply(&world_inv_inertia, &a, &mat(place));
  force = torque = zero();
  update_counter++;
}

int PhobDyno::ReplaySize() { return DYNO_REPLAY_SIZE; }

void PhobDyno::ReadReplay(const unsigned char* a, const unsigned char* b, float t) {
  num_contacts = 0;
  PhobRoot::ReadReplay(a, b, t);
  // The root record takes the first 18 bytes, 6 of rotation and 12 of position, so the velocity
  // follows at 18.
  Point3D va = get_v(a + 18), vb = get_v(b + 18);
  velocity = mk(va.x + (vb.x - va.x) * t, va.y + (vb.y - va.y) * t, va.z + (vb.z - va.z) * t);
}

void PhobDyno::WriteReplay(unsigned char* rec) {
  PhobRoot::WriteReplay(rec);
  put_v(rec + 18, velocity);
}

// Traces from above the corner's previous reference point to its present position. If the terrain
// is crossed, the corner gets a spring force along the normal, plus friction on land or drag in
// water.
void CornerContact(Corner* c, PhobDyno* dyno) {
  if (c->first) {
    c->last_position = dyno->place.origin;
    c->first = false;
  }
  Point3D P;
  dyno->PointToWorld(&P, &c->point);
  // Starting 10 units higher lets the trace still cross ground that the corner sank through since
  // the last tick.
  Point3D start = add(c->last_position, mk(0.0f, 10.0f, 0.0f));
  Point3D B, N;
  int S = 0;
  if (!TerrainIntersectSurface(&start, &P, &B, &N, &S)) {
    c->last_height = 0.0f;
    dyno->PointToWorld(&c->last_position, &c->reference);
    return;
  }
  // Negative when the corner is below the surface: a depth of 0.1 with stiffness 1635 pushes back
  // with 163.5.
  float h = dot(sub(P, B), N);
  float k = c->stiffness;
  if (SurfaceIs(S, Surface::Water)) k *= 0.04f;
  // A corner on its way out gets only a hundredth of the spring force, so a bounce returns little
  // of the energy that went in.
  Point3D F = c->last_height < h ? scale(N, -0.01f * h * k) : scale(N, -h * k);
  Point3D V = DynoAccess::PointVelocity(dyno, P);
  if (SurfaceIs(S, Surface::Water)) {
    // Drag grows with the square of the speed: 80 at speed 1, 2000 at speed 5.
    F = add(F, scale(V, -80.0f * len(V)));
  } else {
    Point3D Vt = sub(V, scale(N, dot(V, N)));
    Point3D Ff = scale(Vt, -3000.0f);
    // Friction opposes sliding at 3000 per unit of speed but stays within 1.33 times the normal
    // force. Sliding at 1 under a normal force of 1000 is cut from 3000 to 1330.
    float limit = FMin(1.33f * dot(N, F), 20000000.0f);
    float fl_ = len(Ff);
    if (limit < fl_) Ff = scale(Ff, FMax(limit, 0.0f) / fl_);
    F = add(F, Ff);
  }
  dyno->ApplyForce(F, P, S);
  c->last_height = h;
  dyno->PointToWorld(&c->last_position, &c->reference);
  if (!SurfaceIs(S, Surface::Water) && len(F) > 50000.0f) CollideEffect(dyno, c, P, F, N, V);
}
