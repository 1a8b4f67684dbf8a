// Tyre squeals. One squeal sound can stand for several wheels (its proxies);
// the other wheels get a sound that plays nothing.
#pragma once

#include "sound/sound.h"
#include "sound/soundcar.h"

// The wheels of a car, in the order every table of wheels keeps: physics
// and sound index their wheels by these.
enum WheelPos : int { WHEEL_LF = 0, WHEEL_RF = 1, WHEEL_LR = 2, WHEEL_RR = 3, WHEEL_MAX = 4 };
inline bool WheelIsFront(int w) { return w == WHEEL_LF || w == WHEEL_RF; }
inline bool WheelIsRight(int w) { return w == WHEEL_RF || w == WHEEL_RR; }
// The wheel on the other side of the same axle.
inline int WheelAcross(int w) { return w ^ 1; }

class TireSound : public MemObject {
 public:
  virtual ~TireSound();
  virtual void Update() = 0;
  virtual bool Ok() { return true; }
  SoundWheel* wheel = nullptr;
  int car_number = 0;

 protected:
  TireSound(int car, int wheel_at, SoundWheel* w) : wheel(w), car_number(car), wheel_index(wheel_at) {}

 private:
  int wheel_index = 0;
};

TireSound* TireSoundCreate(int car_number, int wheel, SoundWheel* w, SoundCar* car);
