// Ghost cars: the best lap of each human-driven car and of the track kept
// in ghost files ("ghostcar\" in the user folder), the laps of a race
// recorded out of the replay ring, and the ghost car that drives one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "physics/physics_api.h"
#include "race/worlddata.h"

// ---- The module ---------------------------------------------------------------

void GhostBegin(WorldData* w);
void GhostEnd(WorldData* w);
void GhostSave();
void GhostLapDone(int car, int ticks);
bool GhostExcludedFromRace();

// ---- The ghost car (physics object 'GCAR') --------------------------------------

// Registers the ghost car's maker with the physics.
void GhostCarRegister();
