// The camera's state, TV camera table and computing, inside the physics.
#pragma once

#include "physics/camera.h"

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
const Point3D& CameraVelocity();
void CameraLookAt(Place* cam, const Point3D& position, const Point3D& target);
// One period's camera of a type for a focus car (what PhysTaskCamera computes).
int CameraCompute(int type, int focus, Place* out);
