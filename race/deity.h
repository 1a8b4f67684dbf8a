// The referee factory: one referee per race, chosen by the event type from
// the makers the referee modules register at begin.
#pragma once

#include "physics/physics_api.h"

class PhobRoot;

// Creates the referee for options->event_type, makes it current and
// restarts it. A type without a referee is the panic "Unknown event type".
void DeityFactory(const GameOptions* options);
// Deletes the current referee, if any, and clears g_deity.
void DeityDestroy();

// May the car be put back on the track? Not while just placed or not
// racing; then when it is an AI car, lies upside down, has a bent wheel, or
// the line test installed by the referee module says it is off the line.
bool RaceCarNeedsReset(PhobRoot* car);
