// Collision volumes, their ground contacts and the pair contacts.
#include "physics/volume.h"

#include <algorithm>
#include <cmath>

#include "physics/bpp.h"
#include "physics/bpp_local.h"
#include "physics/collide.h"
#include "physics/collide_local.h"
#include "physics/phobdyno.h"
#include "physics/phobdyno_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/surface_local.h"
#include "physics/terrain.h"
#include "physics/terrain_local.h"
#include "physics/volume_local.h"
#include "useful/log.h"
#include "useful/units.h"

using namespace pv;

namespace {

// Turns overlaps between collision shapes, and between shapes and terrain, into forces and
// impulses on the bodies that own them. UpdateWorld has to run after a body moves, because the
// sphere tests read the cached world_centre. GroundContact then asks the terrain, while Collide
// picks a pair function by the other volume's type; an overlapping pair gets a spring force and,
// except between two tube sides, an impulse if it is closing. A volume without an owner is
// immovable: its velocity and inverse mass are zero and forces on it are dropped.
constexpr float kEps = 1.1920929e-7f;

Point3D WorldOf(const Place* pl, const Point3D& body) { return add(to_world(body, mat(*pl)), pl->origin); }

Point3D Normalized(Point3D v) {
  VectorNormalize(&v);
  return v;
}

// k = (r x n) I x r; zero without an owner.
Point3D LeverTerm(const PhobDyno* o, const Point3D& r, const Point3D& n) {
  if (!o) return zero();
  Point3D rn = cross(r, n);
  return cross(to_world(rn, DynoAccess::WorldInvInertia(o)), r);
}

float InvMass(const PhobDyno* o) { return o ? DynoAccess::InvMass(o) : 0.0f; }

// Opposes the sliding part of the relative velocity with 1000 per m/s, capped at the mean friction
// times load. With frictions 0.8 and 0.6 and a load of 1000 the cap is 700: sliding at 0.5 gives
// 500, at 2 gives 700. SphereAgainstBox passes an impulse as load in one call and a force in the
// other.
Point3D Friction(const Point3D& p, const Point3D& n, float load, const Volume* a, const Volume* b) {
  Point3D vrel = sub(a->VelocityAt(p), b->VelocityAt(p));
  Point3D vt = sub(vrel, scale(n, dot(vrel, n)));
  Point3D f = scale(vt, -1000.0f);
  float limit = (a->friction + b->friction) * load / 2.0f;
  float l = len(f);
  if (l > limit) f = l > 0.0f ? scale(f, FMax(limit, 0.0f) / l) : f;
  return f;
}

// The impulse between two moving sides along n at P with lever arms rA, rB.
bool PairImpulse(Volume* a, Volume* b, const Point3D& n, const Point3D& rA, const Point3D& rB, const Point3D& vA,
                 const Point3D& vB, Point3D* J) {
  Point3D k = add(LeverTerm(a->owner, rA, n), LeverTerm(b->owner, rB, n));
  float den = dot(n, k) + InvMass(a->owner) + InvMass(b->owner);
  if (!(fabsf(den) > 1e-7f)) return false;
  // Cancels the closing speed with no bounce. Two 1000 kg bodies closing at 10 m/s with no lever
  // arm give den 0.002 and j 5000, which takes 5 m/s from each.
  float j = -dot(n, sub(vA, vB)) / den;
  *J = scale(n, j);
  return true;
}

}  // namespace

// ---- Volume -------------------------------------------------------------------

Volume::Volume(Place* pl, float k, float f, uint32_t t, PhobDyno* o)
    : owner(o), place(pl), stiffness(k), friction(f), type(t) {}

void Volume::ApplyForce(const Point3D& force, const Point3D& point, int cls) {
  if (owner) owner->ApplyForce(force, point, cls);
}

void Volume::GetExtents(Point3D*, Point3D*) { LogPanic("GetExtents not defined"); }

Point3D Volume::VelocityAt(const Point3D& p) const { return owner ? DynoAccess::PointVelocity(owner, p) : zero(); }

// ---- Spheres ------------------------------------------------------------------

SphereVolume::SphereVolume(Place* pl, float k, float f, const Point3D& c, float r, PhobDyno* o)
    : Volume(pl, k, f, SPHERE_TYPE, o), radius(r), centre(c), world_centre(zero()) {}

void SphereVolume::UpdateWorld() { world_centre = WorldOf(place, centre); }

void SphereVolume::GetExtents(Point3D* mn, Point3D* mx) {
  *mn = sub(world_centre, mk(radius, radius, radius));
  *mx = add(world_centre, mk(radius, radius, radius));
}

bool SphereVolume::Collide(Volume* other) {
  switch (other->type) {
    case SPHERE_TYPE:
      return SphereAgainstSphere(this, static_cast<SphereVolume*>(other));
    case TUBE_TYPE:
      return SphereAgainstTube(this, static_cast<TubeVolume*>(other));
    case BOX_TYPE:
      return SphereAgainstBox(this, static_cast<BoxVolume*>(other));
    case GRUP_TYPE:
      return other->Collide(this);
    default:
      LogReport("Unsupported collision type: Sphere-%x", other->type);
      return false;
  }
}

// True with land false means water, which gives no ground force but updates in_water and
// water_level. False means no surface near the sphere; in_water then keeps its old value, so a
// sphere just leaving the water is still handled by WaterForces.
bool SphereVolume::WaterOrGround(Point3D* foot, Point3D* normal, int* surface, bool* land) {
  PHYS_ASSERT(owner, "volume", "dyno");
  *land = false;
  if (!TerrainNearGroundCached(&world_centre, radius, GroundCache(), foot, normal, surface)) return false;
  if (SurfaceIs(*surface, Surface::Water)) {
    // Splash only on the step from dry to wet, not on each tick spent in the water.
    if (!in_water) {
      Point3D v = DynoAccess::PointVelocity(owner, *foot);
      CollideSplash(this, *foot, v);
      in_water = true;
    }
    water_level = foot->y;
    return true;
  }
  in_water = false;
  *land = true;
  return true;
}

void SphereVolume::WaterForces() {
  if (!in_water) return;
  const Point3D& W = world_centre;
  float t = PhysicsGetTime();
  // Depth of the sphere's lowest point below a rippling surface. The ripple adds 0 to 2 inches,
  // repeats whenever t grows by 2 and shifts with x, so bodies at different places bob out of
  // step.
  float d = water_level - W.y + radius + kMetresPerInch * (1.0f + sinf(fmodf(PI * t + W.x, 2.0f * PI)));
  if (d <= 0.0f) {
    in_water = false;
    return;
  }
  Point3D V = DynoAccess::PointVelocity(owner, W);
  DynoAccess::AddForce(owner, scale(V, -(PI * radius * radius * (10.0f * len(V) + 500.0f))), W);
  // The first factor stops growing at d = 2 * radius, when the sphere is fully under; deeper down
  // only the small 0.1 * d term still adds lift.
  float lift = FMin(d, 2.0f * radius) * (1000.0f + 0.1f * d) * 1.6755161f * radius * radius * radius * 9.81f;
  DynoAccess::AddForce(owner, mk(0.0f, lift, 0.0f), W);
}

void SphereVolume::GroundContact() {
  Point3D C, N;
  int S = 0;
  bool land = false;
  if (WaterOrGround(&C, &N, &S, &land) && land) {
    // Radius less the centre's height over the contact plane: a 0.3 sphere whose centre is 0.25
    // above it is pressed in by 0.05.
    float compression = radius - dot(sub(world_centre, C), N);
    PHYS_ASSERT(compression >= -.01f, "volume", "compression >= -.01f");
    Point3D V = DynoAccess::PointVelocity(owner, C);
    Point3D Fn = scale(N, stiffness * compression);
    Point3D Ft = scale(sub(V, scale(N, dot(V, N))), -1000.0f);
    float lim = friction * stiffness * compression;
    float l = len(Ft);
    if (l > lim && l > 0.0f) Ft = scale(Ft, FMax(lim, 0.0f) / l);
    ApplyForce(add(Fn, Ft), C, S);
    float j = ImpulseAgainstFixed(owner->place.origin, V, owner->mass, DynoAccess::WorldInvInertia(owner), C, N, 0.0f);
    if (j > 0.0f) {
      DynoAccess::AddContactImpulse(owner, scale(N, j), C, S, FMax(compression, 0.001f));
      CollideEffect(this, nullptr, C, scale(N, j), N, V);
    }
  }
  // Outside the branch because a sphere over water does not enter it, and after WaterOrGround
  // because that call settles in_water and water_level.
  WaterForces();
}

// half is r / sqrt(2), so r = 1 gives 0.707. The type stays SPHERE_TYPE, which means that pair
// contacts see a sphere of radius r and only GroundContact knows the corners.
CubeVolume::CubeVolume(Place* pl, float k, float f, const Point3D& c, float r, PhobDyno* o)
    : SphereVolume(pl, k, f, c, r, o), half(sqrtf(r * r * 0.5f)) {}

void CubeVolume::GroundContact() {
  Point3D C, N;
  int S = 0;
  bool land = false;
  if (WaterOrGround(&C, &N, &S, &land) && land) {
    float h = half;
    // One terrain query supplies a single plane through C, and the eight corners are measured
    // against that plane. The bits of i pick the signs: i = 5 is +x, -y, +z.
    for (int i = 0; i < 8; i++) {
      Point3D k = mk((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h);
      Point3D P = add(world_centre, to_world(k, mat(*place)));
      float p = dot(sub(C, P), N);
      if (!(p > 0.0f)) continue;
      Point3D V = DynoAccess::PointVelocity(owner, P);
      Point3D Fn = scale(N, stiffness * p);
      Point3D Ft = scale(sub(V, scale(N, dot(V, N))), -50.0f);
      float lim = friction * stiffness * p;
      float l = len(Ft);
      if (l > lim && l > 0.0f) Ft = scale(Ft, FMax(lim, 0.0f) / l);
      ApplyForce(add(Fn, Ft), P, S);
      float j =
          ImpulseAgainstFixed(owner->place.origin, V, owner->mass, DynoAccess::WorldInvInertia(owner), P, N, 0.0f);
      if (j > 0.0f) DynoAccess::AddContactImpulse(owner, scale(N, j), P, S, FMax(p, 0.001f));
    }
  }
  WaterForces();
}

SphereGroupPart::SphereGroupPart(Place* pl, float k, float f, float free_d, float spr, const Point3D& ax,
                                 const Point3D& c, float r, PhobDyno* o)
    : SphereVolume(pl, k, f, c, r, o), rest_centre(c), axis_scale(ax), free_distance(free_d), spring(spr) {}

void SphereGroupPart::Reset() {
  SphereVolume::Reset();
  moved = false;
  centre = rest_centre;
}

void SphereGroupPart::AddLink(SphereGroupPart* other, int32_t value) {
  PHYS_ASSERT(num_links < MAX_LINKS, "volume", "num_links < MAX_LINKS");
  links[num_links++] = Link{other, value};
}

// Turns a push into a lasting shift of the centre. Pushes up to free_distance do nothing; beyond
// it the shift is the excess length times spring times the tick, so with free_distance 2 a scaled
// push of 5 counts as 3. Shifts add up until Reset restores rest_centre.
bool SphereGroupPart::Deform(const Point3D& v) {
  Point3D a = mk(v.x * axis_scale.x, v.y * axis_scale.y, v.z * axis_scale.z);
  float l2 = len2(a);
  if (l2 <= free_distance * free_distance) return false;
  Point3D b = to_body(a, mat(*place));
  float l = sqrtf(l2);
  float e = (l - free_distance) * spring * PHYS_TICK_S / l;
  centre = add(centre, scale(b, e));
  moved = true;
  return true;
}

// ---- Sphere groups ------------------------------------------------------------

SphereGroup::SphereGroup(Place* pl, PhobDyno* o) : Volume(pl, 0.0f, 0.0f, GRUP_TYPE, o) { coll_class = GROUP_CLASS; }

SphereGroup::~SphereGroup() {
  for (int i = 0; i < num_spheres; i++) delete spheres[i];
}

// reach starts from bounding_radius, which covers the undented spheres, and grows when a moved one
// sticks out further. Collide rejects far spheres and tubes by it, so a stale value could miss a
// dented part.
void SphereGroup::UpdateWorld() {
  float r = bounding_radius;
  for (int i = 0; i < num_spheres; i++) {
    SphereGroupPart* s = spheres[i];
    s->UpdateWorld();
    if (s->moved) r = FMax(r, len(s->centre) + s->radius);
  }
  reach = r;
}

namespace {

// Margin on the group's reach for the rounding of the sphere tests.
float ReachMargin(float r) { return r + 0.01f + 1e-4f * r; }

}  // namespace
void SphereGroup::GroundContact() {
  // One test for the whole body first: it mostly rides well above the
  // ground, where no sphere's own test would find any. A sphere in water
  // still has its water forces: then each is asked.
  if (num_spheres > 1) {
    const BppTree* t = BppGetCurrent();
    bool wet = false;
    float x0 = INFINITY, z0 = INFINITY, x1 = -INFINITY, z1 = -INFINITY;
    float bottom = INFINITY, r = 0, h = 0;
    for (int i = 0; i < num_spheres; i++) {
      const SphereGroupPart* s = spheres[i];
      const Point3D& c = s->world_centre;
      wet = wet || s->in_water;
      x0 = std::min(x0, c.x), x1 = std::max(x1, c.x);
      z0 = std::min(z0, c.z), z1 = std::max(z1, c.z);
      bottom = std::min(bottom, c.y - s->radius);
      r = std::max(r, s->radius);
      h = std::max(h, fabsf(c.y));
    }
    if (t && !wet && BppBoxClearAbove(*t, x0, z0, x1, z1, bottom, r, h)) return;
  }
  for (int i = 0; i < num_spheres; i++) spheres[i]->GroundContact();
}
void SphereGroup::Reset() {
  for (int i = 0; i < num_spheres; i++) spheres[i]->Reset();
}
void SphereGroup::SetClass(int c) {
  coll_class = c;
  for (int i = 0; i < num_spheres; i++) spheres[i]->SetClass(c);
}
void SphereGroup::GetExtents(Point3D* mn, Point3D* mx) {
  float r = bounding_radius;
  *mn = sub(place->origin, mk(r, r, r));
  *mx = add(place->origin, mk(r, r, r));
}

// The part shares the group's place and owner. bounding_radius must grow here, since the early
// exits in Collide would otherwise skip a sphere that sticks out: r 0.3 at a distance of 2 needs
// 2.3.
SphereGroupPart* SphereGroup::AddSphere(const Point3D& c, float r, float k, float f, float free_d, float spr,
                                        const Point3D& ax) {
  PHYS_ASSERT(num_spheres < MAX_SPHERES, "volume", "num_spheres < MAX_SPHERES");
  SphereGroupPart* s = new SphereGroupPart(place, k, f, free_d, spr, ax, c, r, owner);
  s->SetClass(coll_class);
  bounding_radius = FMax(bounding_radius, r + len(c));
  spheres[num_spheres++] = s;
  return s;
}

void SphereGroup::Link(int i, int j, int32_t value) {
  PHYS_ASSERT(i >= 0, "volume", "i >= 0");
  PHYS_ASSERT(i < num_spheres, "volume", "i < num_spheres");
  PHYS_ASSERT(j >= 0, "volume", "i >= 0");
  PHYS_ASSERT(j < num_spheres, "volume", "i < num_spheres");
  spheres[i]->AddLink(spheres[j], value);
  spheres[j]->AddLink(spheres[i], value);
}

bool SphereGroup::Collide(Volume* other) {
  bool hit = false;
  switch (other->type) {
    case SPHERE_TYPE: {
      // No sphere of the group can touch one that is out of the group's reach.
      SphereVolume* o = static_cast<SphereVolume*>(other);
      float rr = ReachMargin(reach + o->radius);
      if (!(len2(sub(place->origin, o->world_centre)) < rr * rr)) return false;
      // The |= does not short-circuit, so the remaining spheres are still tested after a hit and
      // add their own forces.
      for (int i = 0; i < num_spheres; i++) hit |= SphereAgainstSphere(spheres[i], o);
      return hit;
    }
    case TUBE_TYPE: {
      // Nor a tube whose axis stays out of reach: a sphere touches a tube
      // only within the sum of the radii of the tube's axis.
      TubeVolume* t = static_cast<TubeVolume*>(other);
      Point3D axis = to_world(mk(0.0f, 0.0f, 1.0f), mat(*t->place));
      Point3D d = sub(place->origin, t->place->origin);
      // Nearest point of the axis to the group's origin: with half_length 3 a projection of 5 is
      // held at 3, the end of the tube.
      float along = FMin(FMax(dot(d, axis), -t->half_length), t->half_length);
      float rr = ReachMargin(reach + t->radius);
      if (!(len2(sub(d, scale(axis, along))) < rr * rr)) return false;
      for (int i = 0; i < num_spheres; i++) hit |= SphereAgainstTube(spheres[i], t);
      return hit;
    }
    case BOX_TYPE: {
      BoxVolume* b = static_cast<BoxVolume*>(other);
      Point3D dd = sub(place->origin, b->place->origin);
      if (!(fabsf(dot(dd, row(*b->place, 0))) < b->half[0] + bounding_radius)) return false;
      if (!(fabsf(dot(dd, row(*b->place, 2))) < b->half[2] + bounding_radius)) return false;
      for (int i = 0; i < num_spheres; i++) hit |= SphereAgainstBox(spheres[i], b);
      return hit;
    }
    case GRUP_TYPE: {
      SphereGroup* h = static_cast<SphereGroup*>(other);
      float rr = bounding_radius + h->bounding_radius;
      if (!(rr * rr > len2(sub(place->origin, h->place->origin)))) return false;
      for (int i = 0; i < num_spheres; i++)
        for (int j = 0; j < h->num_spheres; j++) hit |= SphereAgainstSphere(spheres[i], h->spheres[j], this, h);
      return hit;
    }
    default:
      return false;
  }
}

// ---- Tubes and boxes ----------------------------------------------------------

TubeVolume::TubeVolume(Place* pl, float k, float f, float r, float hl, PhobDyno* o)
    : Volume(pl, k, f, TUBE_TYPE, o),
      radius(r),
      half_length(hl),
      end1(pl, k, f, mk(0.0f, 0.0f, hl), r, o),
      end2(pl, k, f, mk(0.0f, 0.0f, -hl), r, o) {}

void TubeVolume::UpdateWorld() {
  end1.UpdateWorld();
  end2.UpdateWorld();
}

void TubeVolume::GetExtents(Point3D* mn, Point3D* mx) {
  Point3D a0, a1, b0, b1;
  end1.GetExtents(&a0, &a1);
  end2.GetExtents(&b0, &b1);
  *mn = mk(FMin(a0.x, b0.x), FMin(a0.y, b0.y), FMin(a0.z, b0.z));
  *mx = mk(FMax(a1.x, b1.x), FMax(a1.y, b1.y), FMax(a1.z, b1.z));
}

// A group is not handled on this side, so a tube and a group must be tested through the group's
// Collide; from here the pair is reported as unsupported.
bool TubeVolume::Collide(Volume* other) {
  switch (other->type) {
    case SPHERE_TYPE:
      return SphereAgainstTube(static_cast<SphereVolume*>(other), this);
    case TUBE_TYPE:
      return TubeAgainstTube(this, static_cast<TubeVolume*>(other));
    case BOX_TYPE:
      return TubeAgainstBox(this, static_cast<BoxVolume*>(other));
    default:
      LogReport("Unsupported collision type: Tube-%x", other->type);
      return false;
  }
}

BoxVolume::BoxVolume(Place* pl, float k, float f, float hx, float hy, float hz, PhobDyno* o)
    : Volume(pl, k, f, BOX_TYPE, o) {
  half[0] = hx;
  half[1] = hy;
  half[2] = hz;
  bounding = FMax(hx, FMax(hy, hz));
}

bool BoxVolume::Collide(Volume* other) {
  switch (other->type) {
    case SPHERE_TYPE:
      return SphereAgainstBox(static_cast<SphereVolume*>(other), this);
    case TUBE_TYPE:
      return TubeAgainstBox(static_cast<TubeVolume*>(other), this);
    default:
      return false;
  }
}

void BoxVolume::GetExtents(Point3D* mn, Point3D* mx) {
  *mn = *mx = place->origin;
  for (int i = 0; i < 8; i++) {
    Point3D k = mk((i & 1) ? half[0] : -half[0], (i & 2) ? half[1] : -half[1], (i & 4) ? half[2] : -half[2]);
    Point3D p = WorldOf(place, k);
    *mn = mk(FMin(mn->x, p.x), FMin(mn->y, p.y), FMin(mn->z, p.z));
    *mx = mk(FMax(mx->x, p.x), FMax(mx->y, p.y), FMax(mx->z, p.z));
  }
}

// ---- Pair contacts ------------------------------------------------------------

float ImpulseAgainstFixed(const Point3D& o, const Point3D& V, float m, const Matrix& I, const Point3D& C,
                          const Point3D& N, float e) {
  if (dot(N, V) >= 0.0f) return 0.0f;
  Point3D n = Normalized(N);
  Point3D r = sub(C, o);
  Point3D k = cross(to_world(cross(r, n), I), r);
  float den = 1.0f / m + dot(n, k);
  if (fabsf(den) <= 1e-7f) return 0.0f;
  // e is the bounce: 0 stops the point, 1 sends it back at full speed. A 1000 kg body meeting the
  // surface at 3 m/s with no lever arm gets 3000 for e = 0.
  float j = -(1.0f + e) * dot(n, V) / den;
  return FMin(j, 100000.0f);
}

bool SphereAgainstSphere(SphereVolume* A, SphereVolume* B, Volume* X, Volume* Y) {
  Point3D d = sub(A->world_centre, B->world_centre);
  float dist = len(d);
  float overlap = B->radius - dist + A->radius;
  if (!(overlap > 0.0f && dist > kEps)) return false;
  Point3D n = scale(d, 1.0f / dist);
  // Midway between the two surfaces: radii 1 and 0.5 at distance 1.2 give 0.85 from A, between B's
  // surface at 0.7 and A's at 1.
  Point3D P = sub(A->world_centre, scale(n, (A->radius - B->radius + dist) / 2.0f));
  Point3D vA = A->VelocityAt(P), vB = B->VelocityAt(P);
  float s = FMin((A->stiffness + B->stiffness) * overlap / 2.0f, 4450.0f);
  // Taken before n is flattened below, so the spring keeps the true direction while only the
  // impulse is turned.
  Point3D Fs = scale(n, s);
  if (dot(n, sub(vA, vB)) < 0.0f) {
    // Cutting the vertical part to a fifth makes the impulse mostly sideways, so a hit between
    // bodies at different heights lifts them less.
    n.y *= 0.2f;
    n = Normalized(n);
    Point3D J;
    if (PairImpulse(A, B, n, sub(P, A->world_centre), sub(P, B->world_centre), vA, vB, &J)) {
      if (A->owner) DynoAccess::AddContactImpulse(A->owner, J, P, B->coll_class, 1.0f);
      if (B->owner) DynoAccess::AddContactImpulse(B->owner, neg(J), P, A->coll_class, 1.0f);
      CollideEffect(X ? (const void*)X : A, Y ? (const void*)Y : B, P, neg(J), n, vA);
    }
  }
  A->ApplyForce(scale(Fs, 0.5f), P, B->coll_class);
  B->ApplyForce(scale(Fs, -0.5f), P, A->coll_class);
  return true;
}

namespace {

bool SphereAgainstCylinder(SphereVolume* S, TubeVolume* T) {
  const Place* tp = T->place;
  Point3D W = WorldOf(S->place, S->centre);
  Point3D local = to_body(sub(W, tp->origin), mat(*tp));
  // Past the ends there is no side to touch; SphereAgainstTube then tries the end spheres.
  if (!(-T->half_length < local.z && local.z < T->half_length)) return false;
  float rho = sqrtf(local.x * local.x + local.y * local.y);
  if (!(rho > kEps)) return false;
  float overlap = S->radius - rho + T->radius;
  if (!(overlap > 0.0f)) return false;
  // Puts P on the sphere's surface point nearest the axis, at rho - S->radius: with tube radius 1,
  // sphere radius 0.5 and rho 1.2 the overlap is 0.3 and P lies 0.7 out.
  float f = (T->radius - overlap) / rho;
  Point3D P = WorldOf(tp, mk(local.x * f, local.y * f, local.z));
  Point3D n = to_world(Normalized(mk(local.x, local.y, 0.0f)), mat(*tp));
  Point3D vS = S->VelocityAt(P), vT = T->VelocityAt(P);
  float s = FMin((T->stiffness + S->stiffness) * overlap / 2.0f, 4450.0f);
  Point3D Fs = scale(n, s);
  if (dot(n, sub(vS, vT)) < 0.0f) {
    n = Normalized(n);
    Point3D J;
    if (PairImpulse(S, T, n, sub(P, S->world_centre), sub(P, tp->origin), vS, vT, &J)) {
      if (S->owner) DynoAccess::AddContactImpulse(S->owner, J, P, T->coll_class, 1.0f);
      if (T->owner) DynoAccess::AddContactImpulse(T->owner, neg(J), P, S->coll_class, 1.0f);
      CollideEffect(S, T, P, neg(J), n, vS);
    }
  }
  S->ApplyForce(scale(Fs, 0.5f), P, T->coll_class);
  T->ApplyForce(scale(Fs, -0.5f), P, S->coll_class);
  return true;
}

bool CylinderCylinder(TubeVolume* A, TubeVolume* B) {
  PHYS_ASSERT(A != B, "volume", "cv != tv");
  Point3D a = row(*A->place, 2), b = row(*B->place, 2);
  Point3D c = cross(a, b);
  Point3D dd = sub(B->place->origin, A->place->origin);
  float c2 = len2(c);
  float sA, sB;
  // c2 is the squared sine of the angle between the axes, so below about 18 degrees the
  // closest-point formula would divide by a small number. The midpoint of the two origins,
  // projected on both axes, is used instead.
  if (c2 < 0.1f) {
    Point3D m = scale(add(A->place->origin, B->place->origin), 0.5f);
    sA = dot(sub(m, A->place->origin), a);
    sB = dot(sub(m, B->place->origin), b);
  } else {
    sA = dot(cross(dd, b), c) / c2;
    sB = dot(cross(dd, a), c) / c2;
  }
  if (!(fabsf(sA) <= A->half_length && fabsf(sB) <= B->half_length)) return false;
  Point3D QA = add(A->place->origin, scale(a, sA));
  Point3D QB = add(B->place->origin, scale(b, sB));
  Point3D e = sub(QB, QA);
  float dist = len(e);
  if (!(dist > kEps)) return false;
  Point3D n = scale(e, 1.0f / dist);
  float overlap = B->radius + A->radius - dist;
  if (overlap < 0.0f) return false;
  Point3D vA = A->VelocityAt(QA), vB = B->VelocityAt(QB);
  float s = (A->stiffness + B->stiffness) * overlap;
  // Closing tubes are pushed 100 times harder than parting ones, which takes energy out of the hit
  // without an impulse. Stiffnesses of 1000 and an overlap of 0.01 give 1000 against 10.
  s *= dot(sub(vB, vA), e) >= 0.0f ? 0.5f : 50.0f;
  A->ApplyForce(scale(n, -s), QA, B->coll_class);
  B->ApplyForce(scale(n, s), QB, A->coll_class);
  CollideEffect(A, B, QA, scale(n, s), mk(0.0f, 1.0f, 0.0f), vA);
  return true;
}

}  // namespace

bool SphereAgainstTube(SphereVolume* S, TubeVolume* T) {
  // A hit on the side ends the test, so the end spheres do not add a second push for the same
  // contact.
  if (SphereAgainstCylinder(S, T)) return true;
  bool h1 = SphereAgainstSphere(S, &T->end1);
  bool h2 = SphereAgainstSphere(S, &T->end2);
  return h1 || h2;
}

bool TubeAgainstTube(TubeVolume* A, TubeVolume* B) {
  PHYS_ASSERT(A != B, "volume", "tv1 != tv2");
  float rr = A->radius + A->half_length + B->radius + B->half_length;
  if (!(rr * rr > len2(sub(A->place->origin, B->place->origin)))) return false;
  // The stages run from side against side, to B's ends on A's side, to A's ends on the whole of B,
  // which includes end against end. Stopping at the first stage that hits avoids stacking forces.
  if (CylinderCylinder(B, A)) return true;
  bool h1 = SphereAgainstCylinder(&B->end1, A);
  bool h2 = SphereAgainstCylinder(&B->end2, A);
  if (h1 || h2) return true;
  if (SphereAgainstTube(&A->end1, B)) return true;
  return SphereAgainstTube(&A->end2, B);
}

bool SphereAgainstBox(SphereVolume* S, BoxVolume* B) {
  LogAssertMsg(S->owner != nullptr, "Colliding a static sphere with a box--not supported");
  LogAssertMsg(B->owner == nullptr, "Colliding a dynamic box--not supported");
  // The code below reads the sphere's owner and treats the box as fixed, so other pairs are turned
  // away here even if the asserts above return.
  if (!S->owner || B->owner) return false;
  const Place* bp = B->place;
  Point3D W = WorldOf(S->place, S->centre);
  Point3D l = to_body(sub(W, bp->origin), mat(*bp));
  // Clamping to the half extents gives the box point nearest the centre; a centre inside the box
  // clamps to itself, leaving a distance of zero.
  l.x = FMin(FMax(l.x, -B->half[0]), B->half[0]);
  l.y = FMin(FMax(l.y, -B->half[1]), B->half[1]);
  // A set bit switches off one z end of the box: bit 0 for a centre beyond +z, bit 1 for one
  // beyond -z.
  if ((B->face_flags & 1) && l.z > B->half[2]) return false;
  if ((B->face_flags & 2) && l.z < -B->half[2]) return false;
  l.z = FMin(FMax(l.z, -B->half[2]), B->half[2]);
  Point3D Q = WorldOf(bp, l);
  Point3D d = sub(Q, W);
  float dist = len(d);
  // n is divided by dist, and a centre in or almost on the box gives no usable direction.
  if (dist < 0.05f) return false;
  // The 0.2 starts the push early: a 0.3 sphere reacts once its centre is within 0.5 of the box.
  float overlap = S->radius - dist + 0.2f;
  if (!(overlap > 0.0f)) return false;
  PhobDyno* o = S->owner;
  Point3D V = DynoAccess::PointVelocity(o, Q);
  float s = (B->stiffness + S->stiffness) * overlap / 2.0f;
  Point3D n = scale(sub(W, Q), 1.0f / dist);
  Point3D Fs = scale(n, s);
  float j = ImpulseAgainstFixed(o->place.origin, V, o->mass, DynoAccess::WorldInvInertia(o), Q, n, 0.0f);
  if (j > 0.0f) {
    Point3D J = add(scale(n, j), Friction(Q, n, j, S, B));
    DynoAccess::AddContactImpulse(o, J, Q, B->coll_class, 1.0f);
    CollideEffect(S, B, Q, J, n, V);
  }
  S->ApplyForce(add(Fs, Friction(Q, n, s, S, B)), Q, B->coll_class);
  return true;
}

bool TubeAgainstBox(TubeVolume* T, BoxVolume* B) {
  // Both ends are tested even after a hit, so a tube lying along a wall is held at both; the side
  // between them takes no part.
  bool h1 = SphereAgainstBox(&T->end1, B);
  bool h2 = SphereAgainstBox(&T->end2, B);
  return h1 || h2;
}
