// The referee factory: one referee per race, chosen by the event type from
// the makers the referee modules register at begin.
#pragma once

#include "physics/physics_api.h"

class PhobRoot;

typedef Deity* (*DeityMaker)(const GameOptions& options);

// Registers the maker of an event type's referee (0..EV_COUNT-1); a null
// maker removes it. A type out of range is a panic.
void DeityRegister(int event_type, DeityMaker maker);
// True when a referee is registered for the event type.
bool DeityHasReferee(int event_type);
// Creates the referee for options->event_type, makes it current and
// restarts it. A type without a referee is the panic "Unknown event type".
void DeityFactory(const GameOptions* options);
// Deletes the current referee, if any, and clears g_deity.
void DeityDestroy();

// The base referee: counts nothing and never ends a race by itself.
Deity* DeityMakeBase(const GameOptions& options);

// May the car be put back on the track? Not while just placed or not
// racing; then when it is an AI car, lies upside down, has a bent wheel, or
// the line test installed by the referee module says it is off the line.
bool RaceCarNeedsReset(PhobRoot* car);
typedef bool (*RaceOffLineTest)(PhobRoot* car);
void RaceSetOffLineTest(RaceOffLineTest test);
