// The sound system's public face: what other folders may use, and the table
// of race-world answers the game installs at begin (SoundSetWorld).
#pragma once

#include "sound/sound.h"
#include "sound/soundworld.h"
