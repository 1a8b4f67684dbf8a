// The car the local player drives.
#pragma once

#include "physics/localcar.h"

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
  float last_spotter_change = 0;
  bool spotter = false;
};

// Builds the player's car from its creation record (the factory's entry).
PhobRoot* PlayCarMake(const PhobData* record, int message_offset);
