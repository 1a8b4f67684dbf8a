// Root physics object: message, replay record, fixed box.
#include "physics/phobroot.h"

#include <cmath>

#include "physics/phobroot_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_vec_local.h"
#include "physics/volume.h"
#include "useful/log.h"

using namespace pv;

// Gives physics objects their place, their volumes, and the compact records used for messages and
// replay. A replay record stores orientation as a rotation vector, axis times angle, with each
// component packed into 16 bits, followed by the position as floats. WriteReplay makes that
// record, and ReadReplay decodes two of them and blends between them. PhobStatic is the plain
// fixed box built on this root.
uint16_t PhobPackRotation(float v) {
  const float two_pi = 6.2831855f;
  if (v < -two_pi) v = -two_pi;
  if (v > two_pi) v = two_pi;
  // NaN passes both limits above because its comparisons are false; converting it to an integer
  // would be undefined.
  if (!(v == v)) v = 0.0f;
  // Maps -2 pi to 2 pi onto 0 to about 32768, with zero near 16384 and a step of about 0.00038
  // radians.
  float s = (v + two_pi) * 2607.5945f;
  return (uint16_t)(int)s;
}

float PhobUnpackRotation(uint16_t u) { return (float)u * 0.0003834952f - 6.2831855f; }

PhobRoot::PhobRoot(const PhobData* data, int msg_offset) {
  PHYS_ASSERT(data, "phobroot", "data");
  PHYS_ASSERT(data->size >= sizeof(PhobData), "phobroot", "data->size >= sizeof(PhobData)");
  message_offset = msg_offset;
  type = data->type;
  body_offset = zero();
  identity(place);
}

PhobRoot::~PhobRoot() {
  // Volumes handed to AddVolume belong to the object from then on.
  for (int i = 0; i < num_volumes; i++) delete volumes[i];
}

void PhobRoot::Reset() { update_counter++; }

void PhobRoot::AddVolume(Volume* v) {
  PHYS_ASSERT(num_volumes < MAX_VOLUMES, "phobroot", "num_volumes < MAX_VOLUMES");
  volumes[num_volumes++] = v;
}

void PhobRoot::WriteMessage(unsigned char* area) {
  unsigned char* m = area + message_offset;
  put_place(m + 4, place);
  const Point3D& o = body_offset;
  Point3D r0 = row(place, 0), r1 = row(place, 1), r2 = row(place, 2);
  Point3D pos =
      mk(r0.x * o.x + r1.x * o.y + r2.x * o.z + place.origin.x, r0.y * o.x + r1.y * o.y + r2.y * o.z + place.origin.y,
         r0.z * o.x + r1.z * o.y + r2.z * o.z + place.origin.z);
  // The place fills bytes 4 to 51, so this replaces its last 12 bytes with the body offset in
  // world space and must come after put_place.
  put_v(m + 40, pos);
  put_u16(m, update_counter);
}

void PhobRoot::WriteReplay(unsigned char* rec) {
  put_v(rec + 6, place.origin);
  Quat q;
  MatrixToQuat(&q, &mat(place));
  float w = q.w;
  // Rounding can push w slightly past 1, where acosf would return NaN.
  if (w > 1.0f) w = 1.0f;
  if (w < -1.0f) w = -1.0f;
  float angle = acosf(w);
  float s = sinf(angle);
  Point3D v = zero();
  // The vector part has length s, so dividing by it gives the unit axis. A quarter turn about y
  // has w = 0.7071 and angle 0.785, and stores (0, 1.571, 0).
  if (fabsf(s) > 1.1920929e-7f) v = scale(mk(q.x, q.y, q.z), 2.0f * angle / s);
  put_u16(rec + 0, PhobPackRotation(v.x));
  put_u16(rec + 2, PhobPackRotation(v.y));
  put_u16(rec + 4, PhobPackRotation(v.z));
}

namespace {

void DecodePlace(Place& p, const unsigned char* r) {
  Point3D v =
      mk(PhobUnpackRotation(get_u16(r)), PhobUnpackRotation(get_u16(r + 2)), PhobUnpackRotation(get_u16(r + 4)));
  float angle = len(v);
  if (angle > 1.1920929e-7f)
    axis_rotation(mat(p), scale(v, 1.0f / angle), angle);
  else
    MatrixIdentity(&mat(p));
  p.origin = get_v(r + 6);
}

}  // namespace

void PhobRoot::ReadReplay(const unsigned char* a, const unsigned char* b, float t) {
  Place pa, pb;
  DecodePlace(pa, a);
  DecodePlace(pb, b);
  float* o = fl(place);
  const float* fa = fl(pa);
  const float* fb = fl(pb);
  // At t = 0 this is record a and at t = 1 record b. In between, blended axes are neither unit
  // length nor square to each other, so both are restored below.
  for (int i = 0; i < 12; i++) o[i] = fa[i] + (fb[i] - fa[i]) * t;
  for (int i = 0; i < 3; i++) {
    Point3D r = row(place, i);
    VectorNormalize(&r);
    set_row(place, i, r);
  }
  MatrixOrthonormalize(&mat(place));
  update_counter++;
}

int PhobRoot::MessageSize() { return PHOB_MESSAGE_SIZE; }

int PhobRoot::ReplaySize() { return PHOB_REPLAY_SIZE; }

PhobStatic::PhobStatic(const PhobData* data, int msg_offset) : PhobRoot(data, msg_offset) {
  PHYS_ASSERT(data->size >= STATIC_DATA_SIZE, "phobroot", "data->size >= sizeof StaticData");
  const unsigned char* b = PhobBytes(data);
  get_place(place, b + 8);
  int32_t kind = get_i32(b + 56);
  // Only kind 0, the box, gets a volume; another kind is logged and the object stays without one.
  if (kind != 0) {
    LogReport("Collision volume:  Not supported");
    return;
  }
  Point3D h = get_v(b + 60);
  PhobAccess::AddVolume(this, new BoxVolume(&place, 50000.0f, 0.2f, h.x, h.y, h.z, nullptr));
}

PhobStatic::~PhobStatic() {}

// Writes the layout that the PhobStatic constructor reads: place at 8, kind at 56, half extents at
// 60.
void PhobMakeStaticData(unsigned char* rec, const Place& place, int32_t kind, const Point3D& half) {
  put_u32(rec, PHOB_STAT);
  put_u32(rec + 4, STATIC_DATA_SIZE);
  put_place(rec + 8, place);
  put_i32(rec + 56, kind);
  put_v(rec + 60, half);
}
