// What the sound code reads from a car and from its wheels. The car and
// wheel objects implement these.
#pragma once

#include <cstdint>

#include "useful/geom.h"

class SoundCar {
 public:
  virtual ~SoundCar() {}
  virtual float GetRPM() = 0;             // engine speed, rpm
  virtual float GetThrottle() = 0;        // 0..1
  virtual const char* GetBaseName() = 0;  // file name stem of the car's samples
  virtual int GetCarNumber() = 0;
  virtual const Point3D* GetVelocity() = 0;  // outlive the car's sounds
  virtual const Point3D* GetPosition() = 0;
};

class SoundWheel {
 public:
  virtual ~SoundWheel() {}
  virtual float GetSlide() = 0;
  virtual uint8_t GetSurfaceEffect() = 0;  // 0: a tyre squeals here; 5: loose ground
  virtual Point3D GetMountWorld() = 0;
};
