// The tyre squeals' own side: the sounds that play and those that stand in,
// the squeal modes and the table of every car's wheels.
#pragma once

#include <cstdint>

#include "sound/tire.h"

constexpr int TIRE_CARS = 16;

class DummyTireSound : public TireSound {
 public:
  DummyTireSound(int car, int wheel, SoundWheel* w) : TireSound(car, wheel, w), ok(true) {}
  ~DummyTireSound() override { ok = false; }
  void Update() override {}
  bool Ok() override { return ok; }
  bool ok;
};

class RealTireSound : public TireSound {
 public:
  RealTireSound(int car, int wheel, SoundWheel* w, SoundCar* c);
  ~RealTireSound() override;
  void Update() override;
  TireSound* proxy[WHEEL_MAX] = {};
  Point3D position;
  SoundCar* car = nullptr;
  GameSound3D* squeal = nullptr;
};

// Squeal mode (0..3) for a quality and whether the car is the player's.
int TireSoundMode(int quality, bool player_car);
TireSound* TireSoundGet(int car_number, int wheel);

// Pitch and volume of one wheel; false when it does not squeal.
bool TireSquealOf(float slide, uint8_t surface_effect, float* pitch, float* volume);
