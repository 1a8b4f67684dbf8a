// Obstacles and wobbles.
#include "physics/obstacle.h"

#include <cmath>

#include "physics/phobdyno_local.h"
#include "physics/phobroot_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "physics/staticlist.h"
#include "physics/volume.h"
#include "physics/volume_local.h"
#include "useful/units.h"

using namespace pv;

// Builds and runs the track objects that move when hit. The two Make functions write the records
// that the constructors read back at the same offsets. An Obstacle is a free body that Step puts
// to sleep after a quiet second and that a hard enough class of contact wakes. A Wobble takes over
// the collision volume of an existing static object and turns about its fixed origin for a few
// ticks after each contact. Both leave the integration to PhobDyno::Step and correct or skip its
// result.
void PhobMakeObstacleData(unsigned char* rec, float mass_lb, float inertia, const Point3D& pos, float heading,
                          const Point3D& size, int32_t kind) {
  PhobMakeDynoData(rec, PHOB_OBST, OBSTACLE_DATA_SIZE, mass_lb, inertia, inertia, inertia);
  put_v(rec + 24, pos);
  put_f(rec + 36, heading);
  put_v(rec + 40, size);
  put_i32(rec + 52, kind);
}

void PhobMakeWobbleData(unsigned char* rec, float mass_lb, float inertia, int32_t id, float value) {
  PhobMakeDynoData(rec, PHOB_WOBL, WOBBLE_DATA_SIZE, mass_lb, inertia, inertia, inertia);
  put_i32(rec + 24, id);
  put_f(rec + 28, value);
}

Obstacle::Obstacle(const PhobData* data, int off) : PhobDyno(data, off) {
  PHYS_ASSERT(data, "obstacle", "data");
  PHYS_ASSERT(data->size >= (uint32_t)OBSTACLE_DATA_SIZE, "obstacle", "data->size >= sizeof(ObstacleData)");
  const unsigned char* b = PhobBytes(data);
  Wake();
  identity(place);
  place.origin = get_v(b + 24);
  Matrix r;
  MatrixFromEulerAngles(&r, get_f(b + 36) * kRadiansPerDegree, 0.0f, 0.0f);
  MatrixMultiply(&mat(place), &r, &mat(place));
  PhobAccess::BodyOffset(this) = zero();
  float mass_lb = get_f(b + 8);
  // Contact stiffness grows with weight, so heavy and light objects sink in alike: 100 lb gives
  // 1635.
  float k = mass_lb * 16.35f;
  Point3D size = get_v(b + 40);
  // Half the height serves as the radius for each volume below; size.x and size.z count only for
  // the box corners.
  float r2 = size.y / 2.0f;
  Point3D c = zero();
  switch (get_i32(b + 52)) {
    case OBSTACLE_BALL:
      PhobAccess::AddVolume(this, new SphereVolume(&place, k, 0.5f, c, r2, this));
      DynoAccess::Ground(this) = true;
      break;
    case OBSTACLE_CUBE:
      PhobAccess::AddVolume(this, new CubeVolume(&place, k, 0.5f, c, r2, this));
      DynoAccess::Ground(this) = true;
      break;
    case OBSTACLE_BOX:
      // The low three bits of i choose the signs of x, y and z: i = 5 gives +x, -y, +z.
      for (int i = 0; i < 8; i++) {
        Point3D p = mk((i & 1) ? size.x / 2 : -size.x / 2, (i & 2) ? size.y / 2 : -size.y / 2,
                       (i & 4) ? size.z / 2 : -size.z / 2);
        DynoAccess::AddCorner(this, p, k, zero());
      }
      PhobAccess::AddVolume(this, new SphereVolume(&place, k, 0.5f, c, r2, this));
      // The eight corners carry the box on the ground, so its sphere must not add a second ground
      // contact.
      DynoAccess::Ground(this) = false;
      break;
    default:
      break;
  }
  start_place = place;
}

void Obstacle::Wake() {
  awake = true;
  wake_time = PhysicsGetTime();
}

void Obstacle::ApplyForce(const Point3D& f, const Point3D& p, int cls) {
  // CAR_BODY_CLASS (109) and STATIC_CLASS (110) both fall in this range; a lower class adds its
  // force without restarting the sleep timer.
  if (cls >= 100) Wake();
  PhobDyno::ApplyForce(f, p, cls);
}

void Obstacle::Reset() {
  place = start_place;
  PhobDyno::Reset();
  // Back at its start place, which is in the air, it must fall again: asleep
  // it would hang there for the rest of the race.
  Wake();
}

void Obstacle::Step() {
  // 0.25 is a speed of 0.5 squared. Below -500 motion no longer renews the timer, so an object
  // falling off the track goes to sleep.
  if (len2(velocity) > 0.25f && place.origin.y > -500.0f) Wake();
  if (!awake) return;
  if (PhysicsGetTime() > wake_time + 1.0f) {
    awake = false;
    velocity = angular_velocity = zero();
    return;
  }
  PhobDyno::Step();
}

Wobble::Wobble(const PhobData* data, int off) : PhobDyno(data, off) {
  PHYS_ASSERT(data, "obstacle", "data");
  PHYS_ASSERT(data->size >= (uint32_t)WOBBLE_DATA_SIZE, "obstacle", "data->size >= sizeof(WobbleData)");
  const unsigned char* b = PhobBytes(data);
  value = get_f(b + 28);
  StaticObject* s = PhysTaskFindStatic(get_i32(b + 24));
  start_place = s->place;
  // The volume now follows this object's place and names it as owner, so hits reach the wobble. A
  // tube's two ends hold their own pointers and must be redirected as well.
  if (s->volume) {
    s->volume->owner = this;
    s->volume->place = &place;
    if (s->volume->type == TUBE_TYPE) {
      TubeVolume* t = static_cast<TubeVolume*>(s->volume);
      t->end1.owner = t->end2.owner = this;
      t->end1.place = t->end2.place = &place;
    }
  }
  swing_ticks = 0;
  place = start_place;
}

void Wobble::Reset() {
  place = start_place;
  PhobDyno::Reset();
  swing_ticks = 0;
}

void Wobble::Step() {
  // PhobDyno::Step clears the contact count, so it has to be read before that call.
  if (DynoAccess::NumContacts(this) > 0) swing_ticks = 20;
  if (swing_ticks == 0) {
    // At rest nothing moves it; what the collision pass added is not kept for
    // the next hit.
    DynoAccess::ClearSums(this);
    return;
  }
  PhobDyno::Step();
  if (--swing_ticks == 0) angular_velocity = zero();
  // With no new torque a spin of 1 is down to about 0.38 after 19 ticks, and the twentieth zeroes
  // it.
  angular_velocity = scale(angular_velocity, 0.95f);
  // Undoes the travel that gravity and the hit gave the body, leaving only the rotation.
  velocity = zero();
  place.origin = start_place.origin;
  Point3D r2 = row(place, 2);
  // Keeps the local z axis at least 5 degrees below the horizontal (0.0872 is the sine of 5
  // degrees). The other two rows are rebuilt by cross products to stay perpendicular to the
  // limited one.
  if (r2.y > -0.0872f) {
    r2.y = -0.0872f;
    Point3D r1 = row(place, 1);
    Point3D r0 = cross(r1, r2);
    r1 = cross(r2, r0);
    VectorNormalize(&r0);
    VectorNormalize(&r1);
    VectorNormalize(&r2);
    set_row(place, 0, r0);
    set_row(place, 1, r1);
    set_row(place, 2, r2);
  }
}
