// The aircraft variant's parts: a propeller on the clutch and the lifting
// surfaces.
#pragma once

#include "physics/rotor.h"

// The propeller, driven by the clutch; thrusts along the body's forward axis
// at `position`.
class Propeller : public Rotor {
 public:
  void ApplyTorque(float x) override;

  Point3D position = {0.0f, 0.0f, 0.6f};  ///< body
};

// One lifting surface: a wing or stabiliser (normal along the body's up
// axis) or a fin (`vertical`: along the right axis).
class LiftSurface {
 public:
  LiftSurface(const Point3D& position, float span, float chord, int vertical, PhobDyno* car);
  void Update();

  PhobDyno* car;
  float span, chord;                            ///< m
  Point3D position;                             ///< body
  Point3D local_velocity = {0.0f, 0.0f, 0.0f};  ///< body
  Point3D world_position = {0.0f, 0.0f, 0.0f};
  int vertical;
  float deflection = 0.0f;  ///< rad
};
