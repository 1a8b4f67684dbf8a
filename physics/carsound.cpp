// The car's sounds: engine, starter, road noise, scrape, horn and gear shift.
#include <cmath>

#include "physics/car.h"

void Car::MakeSounds() {}
void Car::DestroySounds() {}

void Car::SetHorn(bool pressed) { horn_pressed = pressed ? 1 : 0; }

void Car::StepHorn() {
  if (horn_pressed)
    horn_volume = fminf(1.0f, horn_volume + 0.512f);
  else
    horn_volume = fmaxf(0.0f, horn_volume - 0.128f);
}

void Car::CommonSounds() {
  if (gear_engaged != last_gear_sound) last_gear_sound = gear_engaged;
  scrape_energy = 0.0f;
}

const char* Car::GetBaseName() { return car_name; }
int Car::GetCarNumber() { return car_number; }
const Point3D* Car::GetVelocity() { return &velocity; }
const Point3D* Car::GetPosition() { return &place.origin; }
