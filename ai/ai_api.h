// The AI's public face: the module that begins and ends with a race, its
// per-car table of the race's cars (filled through the physics' service
// table as cars are built and destroyed), the proximity table, the strength
// level and the setups of AI cars; the driver roster
// (ai/drivers.h) and the AI car (ai/aicar.h).
#pragma once

#include <cstdint>

#include "physics/physics_api.h"

class PhobRoot;
struct CarSetup;
struct CarData;
struct WorldData;

// ---------------------------------------------------------------- race

// What the AI needs of a race when it begins.
struct AIRaceSetup {
  int car_count = 0;      // cars of the race, ghost car included
  int ghost_count = 0;    // GHOST_CAR entries among them
  int track_number = -1;  // row of tracks.tab; -1: not listed
  bool reversed = false;
  const char* car_names[MAX_CARS] = {};  // car file names by slot (may be null)
  bool ai_car[MAX_CARS] = {};            // slots driven by the computer
};

// Begins the AI for a race: the proximity table of the cars that are not
// ghosts. False, with the reason logged, for a track that tracks.tab does not
// list, a race without a car, or a computer car that finds no racing line
// on the track (a test strip has none).
bool AIBegin(const AIRaceSetup& setup);
// The same checks without beginning anything, for a race being set up (its
// track set and the strength set loaded): false, with the reason logged.
bool AICheckRace(const AIRaceSetup& setup);
void AIEnd();
bool AIRaceReversed();

// ---------------------------------------------------------------- per-car table

// One record per car number; a second record for a number, a number out of
// 0..15 or a missing car is a fatal assertion.
void AIAddPlayerCar(PhobRoot* car, int number);
void AIAddNetCar(PhobRoot* car, int number);
void AIRemoveCar(PhobRoot* car, int number);
// Once per physics period before the ticks (proximity rows, then the table);
// and after a race reset (rows only).
void AIBGUpdate();
void AIRefreshCarInfo();
// A developer's request (the AI debug view) to place a car at a point,
// facing +z: the next AIBGUpdate applies it in the physics task, refreshes
// the car's row and has its racing line searched from the new place.
void AIRequestPlaceCar(int number, float x, float y, float z);
// The car object of a car number's record, or null.
PhobRoot* AIGetCarObject(int number);
// Note taking: off unless the note-taking run turned it on; each computer
// car then saves its notes as it is destroyed (ai/notetaking.cpp). The AI's
// end turns it off.
bool AIIsLearning();
void AIFrameUpdate();

// ---------------------------------------------------------------- strength

void AISetStrength(int level);  // clamped to 0..7

// ---------------------------------------------------------------- per-track table

// Seconds added to the first lap's target on an AI track index (masked to
// 0..15).
float AIGetFirstLapAdd(int index);

// ---------------------------------------------------------------- setups

// The setup of an AI car in a slot, from "aidef.ccs" and the driver record.
void AILoadCarSetup(CarSetup* setup, const char* car_name, int slot, int track_number, bool reversed);
// The car description of an AI car adjusted by its driver's record.
void AIAdjustCarData(CarData* data);

// ---------------------------------------------------------------- note taking

// The race run of note taking: fast physics, nothing drawn, until every
// computer car finished, the race is over or Escape is pressed.
void AINoteTakingLoop(WorldData* w);

// The rest of what other folders may use: headers that may themselves include
// this one, so they come after its own declarations.
#include "ai/aicar.h"
#include "ai/drivers.h"
#include "ai/iline.h"
#include "ai/ilinefile.h"
