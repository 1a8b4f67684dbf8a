// The sound system's public face: what other folders may use, and the table
// of race-world answers the game installs at begin (SoundSetWorld).
#pragma once

#include "sound/sound.h"
#include "sound/soundworld.h"

// The rest of what other folders may use: headers that may themselves include
// this one, so they come after its own declarations.
#include "sound/mixer.h"
#include "sound/soundcar.h"
#include "sound/tire.h"
