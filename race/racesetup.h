// Setting up and tearing down what a race needs around the race session: the
// resource sets of the race, the track, the AI strength and every car, the
// setups of the cars, and the car list of a single race.
#pragma once

struct WorldData;

// What the race set-up needs of the modules that come later (the loading
// splash, the AI driver roster). Installed by the wiring at begin; using the
// set-up without them is a panic.
struct RaceSetupServices {
  void (*SplashLoading)();
  void (*AISetStrength)(int level);
  // The setup values (140 bytes) of an AI car of the race.
  void (*AILoadCarSetup)(unsigned char* setup140, const char* car, int car_number, const WorldData* w);
  const char* (*AIGetDriverName)(int slot);
  int (*AIGetCarForDriver)(int ai_cars);  // the player's grid slot in a field of ai_cars
  int (*AIGetDriverForCar)(int slot);     // the driver index of a slot
  // Whether the AI can race the record's computer cars on its track (each
  // needs a racing line).
  bool (*AICanRace)(const WorldData* w);
};
const RaceSetupServices& RaceSetupGetServices();

// Loads "race.res", the track set, every entry's car set and the AI-strength
// set, and fills every car's setup. False, with nothing left loaded, when a
// set is missing or refused, or when the AI cannot race the computer cars
// on the track (a test strip has no racing line). The options and names must have passed
// WorldDataValidate; a ghost entry or an unknown type is a panic.
bool RaceSetupBegin(WorldData* w);
// The reverse.
void RaceSetupEnd(WorldData* w);

// The car list of a single race: the player in the slot the roster gives for
// the field, "zorvo" for every AI car. ai_cars is clamped to 0..15 (a
// negative count from a hand-edited options file leaves the player alone).
void SetupSingleRaceCars(WorldData* w, const char* player_car, int ai_cars);
