// Race cameras: the view of the focus car, computed in the physics task.
#pragma once

#include "useful/geom.h"

enum {
  CAMERA_COCKPIT = 0, CAMERA_BUMPER, CAMERA_CHASSIS, CAMERA_REAR, CAMERA_NEAR_CHASE, CAMERA_CHASE,
  CAMERA_FAR_CHASE, CAMERA_REAR_CHASE, CAMERA_OVERHEAD, CAMERA_AERIAL, CAMERA_TV, CAMERA_BLIMP, CAMERA_TV_EDIT,
  CAMERA_TYPES
};
constexpr int MAX_TV_CAMERA = 32;

struct TVCamera {
  int type;  // 0 fixed, 1 pan, 2 pan_zoom, 3 chase
  float position[3];
  float c4, c5, c6;
};

// The camera state between periods (reset at the physics task's begin).
void CameraReset();
// Reads the track's "camera.tab" (no resource: no TV cameras).
void CameraLoadTVTable();
// The TV camera table (tests and the loader).
void CameraSetTVCameras(const TVCamera* rows, int count);
int CameraTVCount();
int CameraCurrentTV();
// The blimp place the game steers, shared by both tasks under a lock (the
// game flies it; the TV edit camera moves it). The physics never resets it.
Place CameraGetBlimp();
void CameraSetBlimp(const Place& place);
const Point3D& CameraVelocity();
void CameraLookAt(Place* cam, const Point3D& position, const Point3D& target);
void PhysTaskStoreTVCamera();
// One period's camera of a type for a focus car (what PhysTaskCamera computes).
int CameraCompute(int type, int focus, Place* out);
