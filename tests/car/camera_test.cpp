// The race cameras' places for a known car state.
#include <cmath>

#include "car_world.h"
#include "physics/camera.h"
#include "physics/camera_local.h"
#include "physics/car_local.h"
#include "physics/input_local.h"
#include "physics/phobroot_local.h"

using namespace cartest;
using namespace pv;

namespace {

Place Cam(int type) {
  Place out;
  CameraCompute(type, 0, &out);
  return out;
}

}  // namespace

TEST(Cameras, PlacesForACarAtRest) {
  CarWorld w;
  w.Begin({PlayerRecord("zorvo", P(5, 0.6f, 7))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  DriverSetInputs(0, 0, 1, 0, 0);
  w.Tick(200);
  Point3D O = c->place.origin, p;
  c->PointToWorld(&p, &PhobAccess::BodyOffset(c));
  const Matrix& R = mat(c->place);
  // Fixed views on the car.
  struct {
    int type;
    Point3D off;
  } fixed[] = {{CAMERA_BUMPER, P(0, 0.5f, -0.1f)}, {CAMERA_CHASSIS, P(0, 0.8f, -0.5f)}};
  for (auto& f : fixed) {
    Place cam = Cam(f.type);
    Point3D want = add(O, to_world(f.off, R));
    EXPECT_LT(len(sub(cam.origin, want)), 1e-4f) << f.type;
    EXPECT_NEAR(dot(row(cam, 2), row(c->place, 2)), 1.0f, 1e-5f) << f.type;
  }
  Place rear = Cam(CAMERA_REAR);
  EXPECT_NEAR(dot(row(rear, 2), row(c->place, 2)), -1.0f, 1e-4f);
  Place cockpit = Cam(CAMERA_COCKPIT);
  EXPECT_LT(len(sub(cockpit.origin, add(O, to_world(CarPartsOf(*c).eye_point, R)))), 0.01f);
  EXPECT_GT(row(cockpit, 1).y, 0.99f);
  // Views from above.
  for (int t : {CAMERA_OVERHEAD, CAMERA_AERIAL}) {
    Place cam = Cam(t);
    EXPECT_LT(len(sub(cam.origin, add(p, P(0, t == CAMERA_OVERHEAD ? 10.0f : 50.0f, 0)))), 1e-4f);
    EXPECT_NEAR(row(cam, 2).y, -1.0f, 1e-5f);  // looking straight down
    EXPECT_EQ(CameraVelocity().y, 0.0f);
  }
  // Switching to a chase camera cuts it 40 m behind and 10 m above, then it
  // settles at its distance behind the target.
  Place chase = Cam(CAMERA_CHASE);
  Point3D T = add(p, P(0, 1.5f, 0));
  EXPECT_NEAR(len(sub(chase.origin, T)), 10.0f, 1e-3f);
  EXPECT_LT(chase.origin.z, p.z);  // behind the car (it faces +z)
  for (int t : {CAMERA_NEAR_CHASE, CAMERA_FAR_CHASE}) {
    Place cam = Cam(t);
    Point3D tt = add(p, P(0, t == CAMERA_FAR_CHASE ? 3.7f : 1.5f, 0));
    EXPECT_NEAR(len(sub(cam.origin, tt)), t == CAMERA_FAR_CHASE ? 18.0f : 6.0f, 1e-3f);
  }
  Place rc = Cam(CAMERA_REAR_CHASE);
  EXPECT_GT(rc.origin.z, p.z);  // mirrored in front of the car
  // TV cameras: one row turns the camera in place toward the car.
  TVCamera one = {0, {50, 5, 7}, 0, 0, 0};
  CameraSetTVCameras(&one, 1);
  Place tv = Cam(CAMERA_TV);
  Point3D f = row(tv, 2);
  Point3D to = sub(p, tv.origin);
  EXPECT_GT(dot(f, to) / len(to), 0.99f);
  // Two rows or more: the nearest of rows 1.. for type 10, row 0 for type 12.
  TVCamera rows[3] = {{1, {0, 5, -100}, 0, 0, 0}, {1, {200, 5, 7}, 0, 0, 0}, {1, {20, 5, 7}, 0, 0, 0}};
  CameraSetTVCameras(rows, 3);
  tv = Cam(CAMERA_TV);
  EXPECT_EQ(CameraCurrentTV(), 2);
  EXPECT_LT(len(sub(tv.origin, P(20, 5, 7))), 1e-4f);
  tv = Cam(CAMERA_TV_EDIT);
  EXPECT_EQ(CameraCurrentTV(), 0);
  // The blimp starts where the TV camera was.
  Place blimp = Cam(CAMERA_BLIMP);
  EXPECT_LT(len(sub(blimp.origin, P(0, 5, -100))), 1e-4f);
  TVCamera many[32] = {};
  EXPECT_DEATH(CameraSetTVCameras(many, 32), "");
  CameraSetTVCameras(many, 31);
  EXPECT_EQ(CameraTVCount(), 31);
  CameraSetTVCameras(nullptr, 0);
}

// The mirrored chase camera looks back at the car from in front of it and
// above it, upright, whichever camera it was switched from: a chase camera
// that looks down at the car must not mirror to one under the road.
TEST(Cameras, RearChaseLooksDownAtTheCarFromInFront) {
  CarWorld w;
  w.Begin({PlayerRecord("zorvo", P(5, 0.6f, 7))});
  Car* c = w.GetCar();
  ASSERT_TRUE(c);
  DriverSetInputs(0, 0, 1, 0, 0);
  w.Tick(200);
  Point3D p;
  c->PointToWorld(&p, &PhobAccess::BodyOffset(c));
  Point3D fwd = row(c->place, 2);
  for (int before : {CAMERA_COCKPIT, CAMERA_CHASE, CAMERA_FAR_CHASE, CAMERA_OVERHEAD, CAMERA_REAR_CHASE}) {
    Cam(before);
    for (int period = 0; period < 5; period++) {
      Place cam = Cam(CAMERA_REAR_CHASE);
      Point3D to_car = sub(p, cam.origin);
      EXPECT_GT(cam.origin.y, p.y + 1.0f) << "from " << before << ", period " << period;
      EXPECT_GT(dot(sub(cam.origin, p), fwd), 5.0f) << "from " << before << ", period " << period;
      EXPECT_GT(dot(row(cam, 2), to_car) / len(to_car), 0.99f) << "from " << before;
      EXPECT_LE(row(cam, 2).y, 0.0f) << "from " << before;  // looking down: the sky above
      EXPECT_GT(row(cam, 1).y, 0.7f) << "from " << before;  // upright
    }
  }
}

TEST(Cameras, LookAtKeepsItsRotationStraightAbove) {
  ztest::KernelScope k;
  Place cam;
  identity(cam);
  CameraLookAt(&cam, P(0, 10, 0), P(0.005f, 0, 0.005f));
  EXPECT_FLOAT_EQ(row(cam, 2).z, 1.0f);  // target straight below: unchanged
  CameraLookAt(&cam, P(0, 0, 0), P(10, 0, 0));
  EXPECT_NEAR(row(cam, 2).x, 1.0f, 1e-6f);
}
