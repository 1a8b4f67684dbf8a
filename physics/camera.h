// Race cameras: the view of the focus car, computed in the physics task.
#pragma once

#include "useful/geom.h"

enum {
  CAMERA_COCKPIT = 0,
  CAMERA_BUMPER,
  CAMERA_CHASSIS,
  CAMERA_REAR,
  CAMERA_NEAR_CHASE,
  CAMERA_CHASE,
  CAMERA_FAR_CHASE,
  CAMERA_REAR_CHASE,
  CAMERA_OVERHEAD,
  CAMERA_AERIAL,
  CAMERA_TV,
  CAMERA_BLIMP,
  CAMERA_TV_EDIT,
  CAMERA_TYPES
};

// The blimp place the game steers, shared by both tasks under a lock (the
// game flies it; the TV edit camera moves it). The physics never resets it.
Place CameraGetBlimp();
void CameraSetBlimp(const Place& place);
void PhysTaskStoreTVCamera();
