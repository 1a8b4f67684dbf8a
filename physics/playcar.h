// The car the local player drives.
#pragma once

#include "physics/localcar.h"
#include "sound/sound_api.h"

// Spotter states: bit 0 a car on the left, bit 1 a car on the right.
constexpr int SPOTTER_LEFT = 1;
constexpr int SPOTTER_RIGHT = 2;

class PlayCar : public LocalCar {
 public:
  PlayCar(const PhobData* data, int message_offset);
  ~PlayCar() override;
  void Reset() override;
  void Step() override;
  char* GetStatusText(char* buffer) override;
  void PlaceCar(const Point3D& position, const Point3D& direction) override;

  bool auto_shifting = true, auto_clutch = true;
  float airlift_time = 0;
  int spotter_state = 0, last_spotter_state = 0;
  // "cclear.sfx", "cleft.sfx", "cright.sfx", "cboth.sfx" by state; any may be absent.
  GameSoundCar* spotter_sounds[4] = {};
  float last_spotter_change = 0;
  bool spotter = false;

 protected:
  // Calls out the cars beside this one (after the step).
  void StepSpotter(float now);
};

// The spotter state for another car at offset d (world) from a car with
// forward axis fwd and right axis right: SPOTTER_LEFT, SPOTTER_RIGHT or 0.
int SpotterSide(const Point3D& d, const Point3D& fwd, const Point3D& right);

// Builds the player's car from its creation record (the factory's entry).
PhobRoot* PlayCarMake(const PhobData* record, int message_offset);
