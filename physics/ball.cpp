// Horn balls.
#include "physics/ball.h"

#include "physics/phobdyno_local.h"
#include "physics/phobroot_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_api.h"
#include "physics/phystask.h"
#include "physics/volume.h"
#include "useful/strcase.h"
#include "useful/units.h"

using namespace pv;

namespace {
Ball* g_balls[MAX_CARS] = {};
}

// Writes the record that the Ball constructor reads back at the same offsets, so both must change
// together. The fields from byte 24 on end at 52 + 4 = 56, BALL_DATA_SIZE. One inertia serves all
// three axes, as for any sphere.
void PhobMakeBallData(unsigned char* rec, float mass_lb, float inertia, const Point3D& start, float radius_in,
                      float spring_rate, float ratio, float friction, int32_t slot) {
  PhobMakeDynoData(rec, PHOB_BALL, BALL_DATA_SIZE, mass_lb, inertia, inertia, inertia);
  put_v(rec + 24, start);
  put_f(rec + 36, radius_in);
  put_f(rec + 40, spring_rate);
  put_f(rec + 44, ratio);
  put_f(rec + 48, friction);
  put_i32(rec + 52, slot);
}

// Null for a slot outside the table as well as for one without a ball.
Ball* BallGet(int slot) { return (slot >= 0 && slot < MAX_CARS) ? g_balls[slot] : nullptr; }

Ball::Ball(const PhobData* data, int off) : PhobDyno(data, off) {
  PHYS_ASSERT(data, "ball", "data");
  PHYS_ASSERT(data->size == (uint32_t)BALL_DATA_SIZE, "ball", "data->size == sizeof(BallData)");
  const unsigned char* b = PhobBytes(data);
  place.origin = get_v(b + 24);
  float ratio = get_f(b + 44);
  // The rate is scaled by the square of the ratio, as for a spring acting through a lever, then
  // converted from pounds per inch.
  float k = ratio * ratio * get_f(b + 40) * kNewtonsPerMetrePerPoundPerInch;
  PhobAccess::AddVolume(this, new SphereVolume(&place, k, get_f(b + 48), zero(), get_f(b + 36) * kMetresPerInch, this));
  DynoAccess::Ground(this) = true;
  last_fire = 0.0f;
  int32_t slot = get_i32(b + 52);
  // The slot indexes the table: one outside it is refused like a taken one.
  PHYS_ASSERT(slot >= 0 && slot < MAX_CARS, "ball", "slot >= 0 && slot < MAX_CARS");
  // One ball per slot: the old ball must be destroyed, which clears its entry, before a new one
  // takes the slot.
  PHYS_ASSERT(g_balls[slot] == nullptr, "ball", "ball_tab[slot] == NULL");
  g_balls[slot] = this;
}

Ball::~Ball() {
  // Taken by reference so that the table entry itself is cleared, leaving no dangling pointer for
  // BallGet.
  for (Ball*& b : g_balls)
    if (b == this) {
      b = nullptr;
      break;
    }
}

void Ball::Fire(const Place& pl, const Point3D& v, float press_time) {
  float now = PhysicsGetTime();
  angular_velocity = zero();
  // At least two seconds must pass between shots. As last_fire starts at 0, the first is possible
  // only after time 2.
  if (!(now - 2.0f > last_fire)) return;
  last_fire = now;
  place = pl;
  float dt = now - press_time;
  // Accepts a horn press at most 0.1 s old; a press time in the future is refused too.
  if (!(dt >= 0.0f && dt <= 0.1f)) return;
  Point3D r1 = row(place, 1), r2 = row(place, 2);
  const PhysServices& svc = PhysGetServices();
  if (StrCaseCmp(svc.GetCarName(svc.HackCarIndex()), "plane") == 0) {
    // From a plane the shot adds to the full velocity passed in, and starts one unit below the
    // given place.
    velocity = add(v, scale(r2, 31.1111f));
    place.origin = sub(place.origin, r1);
  } else {
    // Starts 3.5 ahead plus the way covered since the press: with dt = 0.05 that is 1.56 + 3.5 =
    // 5.06.
    place.origin = add(place.origin, scale(r2, dt * 31.1111f + 3.5f));
    place.origin.y += 0.5f;
    // Only the length of v counts, so the ball flies straight along the forward axis: a speed of
    // 20 gives 51.1.
    velocity = scale(r2, len(v) + 31.1111f);
  }
}
