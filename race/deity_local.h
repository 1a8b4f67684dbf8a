// The referee makers by event type, the base referee and the line test of
// the reset rule.
#pragma once

#include "race/deity.h"

typedef Deity* (*DeityMaker)(const GameOptions& options);

// Registers the maker of an event type's referee (0..EV_COUNT-1); a null
// maker removes it. A type out of range is a panic.
void DeityRegister(int event_type, DeityMaker maker);
// True when a referee is registered for the event type.
bool DeityHasReferee(int event_type);

// The base referee: counts nothing and never ends a race by itself.
Deity* DeityMakeBase(const GameOptions& options);

typedef bool (*RaceOffLineTest)(PhobRoot* car);
void RaceSetOffLineTest(RaceOffLineTest test);
