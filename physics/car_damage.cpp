// The car's damage: dents in the body models and the texture grid, and
// their repair.
#include <algorithm>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/car.h"
#include "physics/car_local.h"
#include "physics/car_util.h"
#include "physics/phobroot_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/volume.h"

using namespace pv;

// Turns hard impacts into dents and takes them out again. Impact converts a world hit to the
// body's axes, records it for the replay and passes it through Deform to Dent, which moves
// vertices of live model 0, marks the texture grid and makes the other levels follow. Repair
// copies the pristine positions back. Both end by calling SyncDamageVertices, which gives the
// wheel mounts their new positions. A null vertex map means that level cannot be dented and is
// skipped.
void Car::SyncDamageVertices() {
  mrModel* live = parts_->vertex_maps[0] ? LiveModel(0) : nullptr;
  if (!live) return;
  mrVertex* v;
  int n;
  mrModelGetVertices(live, &v, &n);
  for (int i = 0; i < WHEEL_MAX; i++) {
    int k = parts_->damage_vertex_index[i];
    if (k >= 0 && k < n) parts_->damage_vertex[i] = mk(v[k].x, v[k].y, v[k].z);
  }
}

void Car::Impact(const Point3D& j, const Point3D& p, int) {
  // Squared lengths are compared: the limit is 741.6666 squared, the same threshold that Dent
  // subtracts, so the dent depth starts from zero here.
  if (!PhysicsDamageOn() || len2(j) <= 550069.38f) return;
  parts_->hit_flag = 1;
  parts_->hit_time = PhysicsGetTime();
  Point3D bo;
  PointToWorld(&bo, &PhobAccess::BodyOffset(this));
  // The point is taken relative to the body model's origin and then rotated. The impulse is a
  // direction, so it is rotated without any offset.
  Point3D pb = to_body(sub(p, bo), mat(place));
  Point3D jb = to_body(j, mat(place));
  unsigned char ev[CAR_DENT_EVENT_SIZE];
  CarEncodeDent(ev, pb, jb, car_number);
  PhysReplayAddEvent(CAR_EVENT_DENT, ev, CAR_DENT_EVENT_SIZE);
  Deform(jb, pb);
}

void Car::Deform(const Point3D& j, const Point3D& p) { Dent(j, p, false); }

void Car::MarkGrid(float umin, float umax, float vmin, float vmax) {
  // Texture coordinates outside 0..1 mark the border cells, never past them.
  auto cell = [](float t) { return std::max(0, std::min(16, (int)(t * 15.99f))); };
  // The end cells are exclusive, which is why 16 is allowed. A range of 0.45 to 0.55 gives cells 7
  // and 8 and marks just 7. The untouched start values of Dent (minimum 1, maximum 0) give 15 and
  // 0 and mark nothing.
  int c0 = cell(umin), c1 = cell(umax), r0 = cell(vmin), r1 = cell(vmax);
  for (int r = r0; r < r1; r++)
    for (int c = c0; c < c1; c++) parts_->damage_grid[r] |= (uint16_t)(1u << c);
}

void Car::Dent(const Point3D& j, const Point3D& p, bool mark_only) {
  parts_->hit_flag = 1;
  float jl = len(j);
  if (!(jl > 0.0f)) return;  // no direction to dent in
  // Pushes the hit point 30 percent outwards from (0, 1, 0): (0.5, 0.8, 2) becomes (0.65, 0.74,
  // 2.6).
  Point3D q = mk(p.x * 1.3f, (p.y - 1.0f) * 1.3f + 1.0f, p.z * 1.3f);
  mrModel* live0 = parts_->vertex_maps[0] ? LiveModel(0) : nullptr;
  if (!live0) {
    // Without body models there are no vertices to move; the dented area of
    // the texture grid is marked from the hit point's place on the body.
    float u = Clampf(0.5f + q.x * 0.25f, 0.0f, 0.999f), v = Clampf(0.5f - q.z * 0.1f, 0.0f, 0.999f);
    // Here the end cells are inclusive. The point above gives u = 0.6625 and v = 0.24, which marks
    // columns 9 to 11 in rows 3 and 4.
    int c0 = (int)(FMax(0.0f, u - 0.05f) * 15.99f), c1 = (int)(FMin(1.0f, u + 0.05f) * 15.99f);
    int r0 = (int)(FMax(0.0f, v - 0.05f) * 15.99f), r1 = (int)(FMin(1.0f, v + 0.05f) * 15.99f);
    for (int r = r0; r <= r1 && r < 16; r++)
      for (int c = c0; c <= c1 && c < 16; c++) parts_->damage_grid[r] |= (uint16_t)(1u << c);
    return;
  }
  float e = jl - 741.6666f;
  Point3D d = scale(j, 1.0f / jl);
  mrVertex* v;
  int n;
  mrModelGetVertices(live0, &v, &n);
  int near = NearestVertex(v, n, q, 1e6f);
  // The dent sphere has a radius of 0.6 m and its centre lies 0.48 m back from the nearest vertex,
  // against the impulse. That vertex is therefore inside it, and the sphere reaches 0.12 m beyond.
  Point3D centre = sub(mk(v[near].x, v[near].y, v[near].z), scale(d, 0.48f));
  // The shift for one pass grows with the impulse above the threshold and stops at 0.64 m. An
  // impulse of 4450 gives 10 * 0.016 = 0.16 m.
  Point3D move = scale(d, FMin(40.0f, e * 0.0026966294f) * 0.016f);
  const mrModelInfo* mi = mrModelGetInfo(live0);
  int vs = 0, ve = 0;
  if (mi->surface_count > 0) {
    vs = mi->surfaces[0].vert_start;
    ve = mi->surfaces[0].vert_stop;
  }
  // The texture is marked in two bands, v below 0.75 and v from 0.75 to 1, so that a dent touching
  // both does not mark everything between them.
  for (int pass = 0; pass < 2; pass++) {
    float umin = 1.0f, vmin = 1.0f, umax = 0.0f, vmax = 0.0f;
    for (int k = 0; k < n; k++) {
      mrVertex& x = v[k];
      if (len2(sub(mk(x.x, x.y, x.z), centre)) >= 0.36f) continue;
      if (!mark_only) {
        x.x += move.x;
        x.y += move.y;
        x.z += move.z;
      }
      bool in_band = pass == 0 ? x.v < 0.75f : (x.v >= 0.75f && x.v < 1.0f);
      if (k >= vs && k < ve && in_band) {
        umin = FMin(umin, x.u - 0.05f);
        umax = FMax(umax, x.u + 0.05f);
        vmin = FMin(vmin, x.v - 0.05f);
        vmax = FMax(vmax, x.v + 0.05f);
      }
    }
    MarkGrid(umin, umax, vmin, vmax);
  }
  if (mark_only) return;
  mrModelSetInfo(live0, mrModelGetInfo(live0), 4);
  // The other live models follow: each vertex moves as the model-0 vertex
  // it maps to has moved from its pristine place.
  mrVertex* p0;
  int n0;
  mrModelGetVertices(PristineModel(0), &p0, &n0);
  for (int i = 1; i < 5; i++) {
    mrModel* live = parts_->vertex_maps[i] ? LiveModel(i) : nullptr;
    mrModel* pristine = live ? PristineModel(i) : nullptr;
    if (!pristine) continue;
    mrVertex *lv, *pv;
    int ln, pn;
    mrModelGetVertices(live, &lv, &ln);
    mrModelGetVertices(pristine, &pv, &pn);
    int cnt = std::min(std::min(ln, pn), parts_->vertex_map_size[i]);
    for (int k = 0; k < cnt; k++) {
      int m = parts_->vertex_maps[i][k];
      if (m >= n || m >= n0) continue;
      // Working from the pristine place each time keeps repeated dents from adding up twice: if
      // the model-0 vertex is 0.16 m off its pristine place, this one ends 0.16 m off its own.
      lv[k].x = pv[k].x + (v[m].x - p0[m].x);
      lv[k].y = pv[k].y + (v[m].y - p0[m].y);
      lv[k].z = pv[k].z + (v[m].z - p0[m].z);
    }
    mrModelSetInfo(live, mrModelGetInfo(live), 4);
  }
  SyncDamageVertices();
}

void Car::Repair() {
  memset(parts_->damage_grid, 0, sizeof parts_->damage_grid);
  damage_lead = 0;
  parts_->hit_flag = 0;
  for (int i = 0; i < 5; i++) {
    mrModel* live = parts_->vertex_maps[i] ? LiveModel(i) : nullptr;
    mrModel* pristine = live ? PristineModel(i) : nullptr;
    if (!pristine) continue;
    mrVertex *lv, *pv;
    int vcount, vcount1;
    mrModelGetVertices(live, &lv, &vcount);
    mrModelGetVertices(pristine, &pv, &vcount1);
    // The loop below runs over the live count and reads the pristine array with it, so the counts
    // must match.
    PHYS_ASSERT(vcount1 == vcount, "car", "vcount1 == vcount");
    for (int k = 0; k < vcount; k++) {
      lv[k].x = pv[k].x;
      lv[k].y = pv[k].y;
      lv[k].z = pv[k].z;
    }
    mrModelSetInfo(live, mrModelGetInfo(live), 4);
  }
  // Model 0 must be restored before this, or the wheel mounts would keep their dented positions.
  SyncDamageVertices();
  for (Wheel& w : parts_->wheels) w.bent = 0;
  for (int i = 0; i < PhobAccess::NumVolumes(this); i++) PhobAccess::Volumes(this)[i]->Reset();
}
