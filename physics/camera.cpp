// Race cameras.
#include "physics/camera.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "physics/camera_local.h"
#include "physics/car.h"
#include "physics/car_local.h"
#include "physics/phobroot_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_replay.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "physics/terrain.h"
#include "sound/sound_api.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strcase.h"
#include "useful/strtab.h"
#include "useful/units.h"

using namespace pv;

namespace {

// Works out the race view from the focus car and hands it to the caller and the sound listener.
// CameraCompute takes the car's pose, re-places the chase camera after a jump or a change of kind,
// then calls one function from kCameraKinds, which writes g_cam. g_cam and g_chase persist between
// calls: the chase view is built from its last position, and without a car the last view is
// returned again. g_blimp, behind its own lock, carries the last TV view or a place set through
// CameraSetBlimp.
Place g_cam, g_chase;
Place g_blimp = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}};
std::mutex g_blimp_lock;
Point3D g_vel = {0, 0, 0};
int g_last_type = 0;
int g_tv_row = 0;
int g_tv_count = 0;
TVCamera g_tv[MAX_TV_CAMERA];
Point3D g_prev_centre = {0, 0, 0};
Point3D g_steady_up = {0, 1, 0};
const float kCos30 = 0.8660254f;
bool g_tv_pending = false;

// Builds a level view from a forward vector of any length: (0, 0, 1) gives right (1, 0, 0) and up
// (0, 1, 0). A vertical f would make right zero, so it borrows the car's heading in the ground
// plane.
void FromForward(Place& cam, Point3D f, const Car* car) {
  if (fabsf(f.x) <= 1.1920929e-7f && fabsf(f.z) <= 1.1920929e-7f) {
    Point3D cf = row(car->place, 2);
    f.x = cf.x;
    f.z = cf.z;
  }
  Point3D r = mk(f.z, 0.0f, -f.x);
  Point3D u = cross(f, r);
  set_row(cam, 0, r);
  set_row(cam, 1, u);
  set_row(cam, 2, f);
  MatrixOrthonormalize(&mat(cam));
}

}  // namespace

void CameraReset() {
  identity(g_cam);
  identity(g_chase);
  g_vel = zero();
  g_last_type = 0;
  g_prev_centre = zero();
  g_steady_up = mk(0, 1, 0);
}

// Clearing the pending flag keeps a later TV view from replacing these rows with the ones in
// camera.tab.
void CameraSetTVCameras(const TVCamera* rows, int count) {
  g_tv_pending = false;
  PHYS_ASSERT(count < MAX_TV_CAMERA, "phystask", "tv_camera_count < MAX_TV_CAMERA");
  g_tv_count = count;
  for (int i = 0; i < count; i++) g_tv[i] = rows[i];
}
int CameraTVCount() { return g_tv_count; }
int CameraCurrentTV() { return g_tv_row; }
Place CameraGetBlimp() {
  std::lock_guard<std::mutex> lock(g_blimp_lock);
  return g_blimp;
}
void CameraSetBlimp(const Place& place) {
  std::lock_guard<std::mutex> lock(g_blimp_lock);
  g_blimp = place;
}
const Point3D& CameraVelocity() { return g_vel; }

// At the task's begin the table is only marked for loading; it is read when a
// TV camera is first asked for, so that a physics run without resources (or
// without a car to look at) never touches them.
void PhysTaskLoadTVCameras() {
  CameraReset();
  g_tv_count = 0;
  g_tv_pending = true;
}

// The flag is cleared first, so a missing table is looked for only once. Columns are the kind, the
// position and three numbers whose use depends on the kind; missing or non-finite cells become 0.
void CameraLoadTVTable() {
  g_tv_pending = false;
  g_tv_count = 0;
  if (!ResourceExists("camera.tab")) return;
  StringTable* t = StringTableLoad("camera.tab");
  int rows = StringTableNumRows(t);
  PHYS_ASSERT(rows < MAX_TV_CAMERA, "phystask", "tv_camera_count < MAX_TV_CAMERA");
  PHYS_ASSERT(StringTableNumColumns(t) >= 7, "phystask", "StringTableNumColumns(camera_table) >= 7");
  static const char* kTypes[4] = {"fixed", "pan", "pan_zoom", "chase"};
  for (int r = 0; r < rows; r++) {
    const char* name = StringTableCell(t, r, 0);
    int type = -1;
    for (int k = 0; k < 4; k++)
      if (name && StrCaseCmp(name, kTypes[k]) == 0) type = k;
    if (type < 0) LogPanic("Unknown camera type %.*s", LOG_CLIP, name ? name : "");
    TVCamera& c = g_tv[r];
    c.type = type;
    float v[6];
    for (int k = 0; k < 6; k++) {
      const char* cell = StringTableCell(t, r, k + 1);
      v[k] = cell ? strtof(cell, nullptr) : 0.0f;
      if (!std::isfinite(v[k])) v[k] = 0.0f;
    }
    c.position[0] = v[0];
    c.position[1] = v[1];
    c.position[2] = v[2];
    c.c4 = v[3];
    c.c5 = v[4];
    c.c6 = v[5];
  }
  g_tv_count = rows;
  StringTableFree(t);
}

// Writes to the row TvCamera last chose, in memory only. The position comes from the blimp place,
// so moving the blimp and then storing moves that TV camera.
void PhysTaskStoreTVCamera() {
  if (g_tv_row >= g_tv_count) return;
  TVCamera& c = g_tv[g_tv_row];
  Place blimp = CameraGetBlimp();
  c.position[0] = blimp.origin.x;
  c.position[1] = blimp.origin.y;
  c.position[2] = blimp.origin.z;
  if (c.type == 0) {
    const float* m = blimp.m;
    c.c4 = atan2f(m[8], m[6]) * kDegreesPerRadian;
    c.c5 = atan2f(m[7], m[4]) * kDegreesPerRadian;
  }
}

// Positions 10000 units or more from the origin are fatal. When the target is under 1 unit away or
// almost straight above or below, only the origin is set and the old rotation stays, because no
// steady right axis can be derived.
void CameraLookAt(Place* cam, const Point3D& pos, const Point3D& target) {
  const char* mode = PhysReplayPlayMode() ? "replay" : "normal";
  if (len2(pos) >= 1e8f) LogPanic("Bogus position? %s mode. (%f, %f, %f)", mode, pos.x, pos.y, pos.z);
  if (len2(target) >= 1e8f) LogPanic("Bogus position? %s mode. (%f, %f, %f)", mode, target.x, target.y, target.z);
  cam->origin = pos;
  Point3D d = sub(target, pos);
  if (len2(d) < 1.0f || (fabsf(d.x) < 0.01f && fabsf(d.z) < 0.01f)) return;
  Point3D r = mk(d.z, 0.0f, -d.x);
  Point3D u = cross(d, r);
  set_row(*cam, 0, r);
  set_row(*cam, 1, u);
  set_row(*cam, 2, d);
  MatrixOrthonormalize(&mat(*cam));
}

int PhysTaskCamera(Place* out) { return CameraCompute(PhysicsGetCamera(), PhysicsGetFocusCar(), out); }

namespace {

// What every camera kind starts from: the car, its place and origin, its
// body centre in the world and its forward axis.
struct CameraView {
  int type;
  Car* car;
  const Place& R;
  Point3D O, p, fwd;
};

void CockpitCamera(const CameraView& v) {
  g_cam = v.R;
  g_cam.origin = add(v.O, to_world(CarPartsOf(*v.car).eye_point, mat(v.R)));
  Point3D u = row(v.R, 1), t = u, gp, n;
  int s;
  if (TerrainGetGround(v.p.x, v.p.z, &gp, &n, &s)) {
    // Weight of the ground normal: 1 when the car stands square to the ground, 0 from 30 degrees
    // of tilt on. A dot product of 0.933 gives about 0.5.
    float k = fmaxf(0.0f, (dot(n, u) - kCos30) / (1 - kCos30));
    t = add(scale(n, k), scale(u, 1 - k));
  }
  // Moves 5% of the way to the target on each call, so bumps reach the view slowly; half of the
  // car's own up is mixed back in below.
  g_steady_up = add(scale(g_steady_up, 0.95f), scale(t, 0.05f));
  Point3D up = add(scale(g_steady_up, 0.5f), scale(u, 0.5f));
  Point3D right = cross(up, v.fwd);
  Point3D f2 = cross(right, up);
  set_row(g_cam, 0, right);
  set_row(g_cam, 1, up);
  set_row(g_cam, 2, f2);
  MatrixOrthonormalize(&mat(g_cam));
  g_cam.origin = add(g_cam.origin, scale(v.fwd, -0.005f * CarPartsOf(*v.car).long_g));
}

// Fixed to the car: on its bumper or over its chassis.
void MountedCamera(const CameraView& v) {
  g_cam = v.R;
  g_cam.origin = add(v.O, to_world(v.type == CAMERA_BUMPER ? mk(0, 0.5f, -0.1f) : mk(0, 0.8f, -0.5f), mat(v.R)));
}

void RearCamera(const CameraView& v) {
  g_cam = v.R;
  Matrix ry;
  MatrixRotateY(&ry, 3.14159265f);
  // The half turn is applied in the car's own axes, so right and forward flip while up stays the
  // car's.
  MatrixMultiply(&mat(g_cam), &ry, &mat(v.R));
  g_cam.origin = add(v.O, to_world(mk(0, 0.8f, 0), mat(g_cam)));
}

// Follows the car from behind at the kind's distance, swinging wide of its
// slides; the rear chase (and looking back) mirrors it to the front.
void ChaseCamera(const CameraView& v) {
  const Point3D& p = v.p;
  Car* car = v.car;
  int type = v.type;
  Point3D T = add(p, mk(0, type == CAMERA_FAR_CHASE ? 3.7f : 1.5f, 0));
  // Starts from the last unmirrored chase view. Turning to the car and then resetting the distance
  // along the new line of sight drags the camera behind it.
  g_cam = g_chase;
  CameraLookAt(&g_cam, g_cam.origin, T);
  float v2 = len2(car->velocity);
  bool slow = v2 < 1.0f;
  // Below speed 1 the raw velocity is used, so the sideways push fades out as the car stops
  // instead of jumping with a tiny vector's direction.
  Point3D d = slow ? car->velocity : scale(car->velocity, 1.0f / sqrtf(v2));
  if (!PhysicsIsPaused()) {
    Point3D right = row(g_cam, 0), cf = row(g_cam, 2);
    // Looking against the direction of travel, the camera gets the full 0.144 step whatever the
    // angle, which brings it round even when the sideways part is small. Otherwise the step is
    // proportional: a sideways part of 0.5 moves it 0.072 the other way.
    if (!slow && dot(cf, d) < 0.0f) {
      float side = dot(right, d) > 0.0f ? 1.0f : -1.0f;
      g_cam.origin = add(g_cam.origin, scale(right, side * -0.144f));
    } else {
      g_cam.origin = add(g_cam.origin, scale(right, dot(right, d) * -0.144f));
    }
  }
  CameraLookAt(&g_cam, g_cam.origin, T);
  float D = type == CAMERA_NEAR_CHASE ? -6.0f : (type == CAMERA_FAR_CHASE ? -18.0f : -10.0f);
  g_cam.origin = add(T, scale(row(g_cam, 2), D));
  // Saved before mirroring, so a look back does not disturb the chase view that the next call
  // starts from.
  g_chase = g_cam;
  if (type == CAMERA_REAR_CHASE || CarPartsOf(*car).look_back) {
    // Mirrored through the car across the ground: in front of it at
    // the chase camera's height over the target (the lift less twice
    // the target's height keeps a level chase view where it was), so a
    // chase camera looking down never mirrors to one under the road.
    float lift = type == CAMERA_FAR_CHASE ? 8.0f : 3.0f;
    // For the near, normal and rear kinds the height change is 3 - 2 * 1.5 = 0; for the far chase
    // it is 8 - 2 * 3.7 = 0.6.
    Point3D o = mk(2 * p.x - g_cam.origin.x, g_cam.origin.y + lift - 2 * (T.y - p.y), 2 * p.z - g_cam.origin.z);
    CameraLookAt(&g_cam, o, p);
  }
}

// Straight down from above the car: low (overhead) or high (aerial).
void OverheadCamera(const CameraView& v) {
  // The rotation is fixed to the world; only the origin follows the car.
  MatrixRotateX(&mat(g_cam), 3.14159265f / 2);
  g_cam.origin = add(v.p, mk(0, v.type == CAMERA_OVERHEAD ? 10.0f : 50.0f, 0));
  g_vel.y = 0.0f;
}

// The track's TV cameras: the nearest one (the first row when edited),
// fixed, turned to follow or zooming by its row's kind.
void TvCamera(const CameraView& v) {
  const Point3D& p = v.p;
  if (g_tv_pending) CameraLoadTVTable();
  // Row 0 is kept for the edited view, so with fewer than 2 rows there is no camera to choose; the
  // view turns to the car from where it last stood.
  if (g_tv_count < 2) {
    FromForward(g_cam, sub(p, g_cam.origin), v.car);
  } else {
    int rowi = 1;
    if (v.type == CAMERA_TV) {
      float best = 4e8f;
      for (int i = 1; i < g_tv_count; i++) {
        Point3D c = mk(g_tv[i].position[0], g_tv[i].position[1], g_tv[i].position[2]);
        float d2 = len2(sub(c, p));
        if (d2 < best) {
          best = d2;
          rowi = i;
        }
      }
    } else {
      rowi = 0;
    }
    g_tv_row = rowi;
    const TVCamera& tv = g_tv[rowi];
    Point3D pos = mk(tv.position[0], tv.position[1], tv.position[2]);
    g_cam.origin = pos;
    Point3D T = add(p, mk(0, 1, 0));
    if (tv.type == 0) {
      // The three numbers form a rotation vector in degrees: its direction is the axis and its
      // length the angle, so (0, 90, 0) is a quarter turn about y. A zero vector has no axis and
      // gives the identity.
      Point3D rv = scale(mk(tv.c4, tv.c5, tv.c6), kRadiansPerDegree);
      float a = len(rv);
      if (a <= 1.1920929e-7f)
        MatrixIdentity(&mat(g_cam));
      else
        axis_rotation(mat(g_cam), scale(rv, 1.0f / a), a);
    } else {
      FromForward(g_cam, sub(T, g_cam.origin), v.car);
    }
    Point3D f = row(g_cam, 2);
    if (tv.type == 1) g_cam.origin = add(g_cam.origin, scale(f, tv.c4));
    // Moves along the view by a share c4 of the distance beyond c5. With the target 100 ahead, c5
    // = 20 and c4 = 0.5, it moves 40 and leaves 60.
    if (tv.type == 2) g_cam.origin = add(g_cam.origin, scale(f, (dot(sub(T, g_cam.origin), f) - tv.c5) * tv.c4));
    Place blimp = g_cam;
    // The row's own position, not the moved one, so that storing the view does not shift the row.
    blimp.origin = pos;
    CameraSetBlimp(blimp);
  }
  g_vel = zero();
}

void BlimpCamera(const CameraView&) {
  g_cam = CameraGetBlimp();
  g_vel = zero();
}

// Each camera kind's function, by its number.
constexpr void (*kCameraKinds[CAMERA_TYPES])(const CameraView&) = {
    CockpitCamera, MountedCamera,  MountedCamera,  RearCamera, ChaseCamera, ChaseCamera, ChaseCamera,
    ChaseCamera,   OverheadCamera, OverheadCamera, TvCamera,   BlimpCamera, TvCamera,
};

}  // namespace

int CameraCompute(int type, int focus, Place* out) {
  Car* car = (focus >= 0 && focus < MAX_CARS) ? dynamic_cast<Car*>(FindCar(focus)) : nullptr;
  if (car) {
    const Place& R = car->place;
    Point3D O = R.origin;
    Point3D p;
    car->PointToWorld(&p, &PhobAccess::BodyOffset(car));
    g_vel = car->velocity;
    Point3D fwd = row(R, 2);
    // Moving over 2 units between calls at a speed below 20 is taken as the car having been
    // relocated. The chase camera is then put 40 units behind it, and ChaseCamera pulls it in to
    // its own distance.
    if ((len2(sub(p, g_prev_centre)) > 4.0f && len2(car->velocity) < 400.0f) || type != g_last_type) {
      g_last_type = type;
      if (type >= CAMERA_NEAR_CHASE && type <= CAMERA_REAR_CHASE) {
        g_chase = R;
        g_chase.origin = mk(p.x - 40 * fwd.x, O.y - 40 * fwd.y + 10, O.z - 40 * fwd.z);
      }
    }
    g_prev_centre = p;
    // Must come before the table lookup below, which has no bounds check of its own.
    if (type >= CAMERA_TYPES || type < 0) LogPanic("Unrecognized camera type (%d)", type);
    kCameraKinds[type](CameraView{type, car, R, O, p, fwd});
    // Built after the kind's function, which sets g_cam and may change g_vel.
    SoundListener li = {focus, &g_cam, &g_vel};
    if (sound_has_begun()) SoundSetListener(&li);
  }
  *out = g_cam;
  return focus;
}
