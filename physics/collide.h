// Collision effects: crash and splash sounds, effect events, replay events.
#pragma once

#include <cstdint>

#include "physics/phys_replay.h"
#include "physics/phys_vec.h"

enum { EFFECT_SPLASH = 0, EFFECT_SPARKS = 1, EFFECT_PUFFS = 2 };
