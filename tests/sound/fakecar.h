// A car and wheels that give the sound code rpm, throttle and slip.
#pragma once

#include <string>

#include "sound/soundcar.h"

namespace snd {

// Tests change the public fields between updates and the sound code sees the new values at its
// next call. The starting values, 800 rpm and closed throttle, are those of an idling engine.
class FakeCar : public SoundCar {
 public:
  FakeCar(const char* base, int number) : base_(base), number_(number) {}
  float GetRPM() override { return rpm; }
  float GetThrottle() override { return throttle; }
  const char* GetBaseName() override { return base_.c_str(); }
  int GetCarNumber() override { return number_; }
  // Points at the car's own field, so it follows later changes and is valid only while the car
  // lives.
  const Point3D* GetVelocity() override { return &velocity; }
  const Point3D* GetPosition() override { return &position; }
  float rpm = 800, throttle = 0;
  Point3D velocity{0, 0, 0}, position{0, 0, 0};

 private:
  std::string base_;
  int number_;
};

// Starts with no slide; tests set the fields directly.
class FakeWheel : public SoundWheel {
 public:
  float GetSlide() override { return slide; }
  uint8_t GetSurfaceEffect() override { return surface; }
  Point3D GetMountWorld() override { return mount; }
  float slide = 0;
  uint8_t surface = 0;
  Point3D mount{0, 0, 0};
};

}  // namespace snd
