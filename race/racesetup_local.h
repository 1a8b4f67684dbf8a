// The race set-up's own service table, the AI strength's resource set and
// the car sets alone.
#pragma once

#include "race/racesetup.h"

// Installs the table (copied); an entry left empty stops the game, named.
void RaceSetupSetServices(const RaceSetupServices& s);

// The resource set of an AI strength level 0..7 ("easy.res" .. "career5.res");
// out of range is a fatal assertion.
const char* GetAIStrengthResourceSet(int level);

// Nothing in the game calls these two; kept with the rest of the interface.
// Only the AI-strength set and the car sets (the replay player).
void RaceLoadCarSets(WorldData* w);
void RaceUnloadCarSets(WorldData* w);
