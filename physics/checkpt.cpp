// Checkpoint gates.
#include "physics/checkpt.h"

#include "physics/phys_assert.h"
#include "physics/phys_vec_local.h"
#include "physics/physics_api.h"
#include "physics/physics_local.h"

using namespace pv;

// Writes a gate's two end points into a record, rebuilds the gate from it with a frame centred
// between the ends, and tests moves against it.
void PhobMakeCheckPointData(unsigned char* rec, const Point3D& a, const Point3D& b) {
  put_u32(rec, PHOB_CHKP);
  put_u32(rec + 4, CHECKPOINT_DATA_SIZE);
  put_v(rec + 8, a);
  put_v(rec + 20, b);
}

CheckPoint::CheckPoint(const PhobData* data, int off) : PhobRoot(data, off) {
  PHYS_ASSERT(data->size >= (uint32_t)CHECKPOINT_DATA_SIZE, "checkpt", "data->size >= sizeof(CheckPointData)");
  const unsigned char* p = PhobBytes(data);
  a = get_v(p + 8);
  b = get_v(p + 20);
  Point3D d = sub(b, a);
  Point3D r0 = d;
  // A quarter turn of the gate line in the x, z plane gives the forward axis: a line of (4, 0, 0)
  // gives (0, 0, 4).
  Point3D r2 = mk(-d.z, 0.0f, d.x);
  Point3D r1 = cross(r2, r0);
  VectorNormalize(&r0);
  VectorNormalize(&r1);
  VectorNormalize(&r2);
  set_row(place, 0, r0);
  set_row(place, 1, r1);
  set_row(place, 2, r2);
  place.origin = add(a, scale(d, 0.5f));
  if (Deity* dt = DeityCurrent()) dt->AddCheckpoint(this);
}

// With a at the origin and b at (4, 0, 0), a move from z = -1 to z = 1 ending at x = 2 crosses;
// the reverse move does not.
bool CheckPoint::IsCrossed(const Point3D& from, const Point3D& to) const {
  float gx = b.x - a.x, gz = b.z - a.z;
  float sx = gz, sz = -gx;
  if (!((to.x - a.x) * gx + (to.z - a.z) * gz > 0.0f)) return false;
  if (!((to.x - b.x) * gx + (to.z - b.z) * gz < 0.0f)) return false;
  if (!((from.x - a.x) * sx + (from.z - a.z) * sz > 0.0f)) return false;
  return (to.x - a.x) * sx + (to.z - a.z) * sz < 0.0f;
}
