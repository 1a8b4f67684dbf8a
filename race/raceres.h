// The resource sets a race needs beyond the game's own: "race.res", the
// track set and one set per car. The race flows load them before a race
// session and unload them after it (a set that stays loaded between races
// of one set-up is loaded again safely by the world).
#pragma once

#include "race/worlddata.h"

// Loads "race.res", the track set and every car set of w, each checked for
// the resources the world reads first. False, with the reason logged, when
// one is missing or refused; nothing this call loaded stays loaded then.
bool RaceLoadResources(const WorldData* w);
void RaceUnloadResources(const WorldData* w);
// The entry's setup from its car set's default setup ("<car>.ccs"), or the
// generic setup when the set has none. The set must be loaded.
void RaceDefaultSetup(CarEntry* e);
