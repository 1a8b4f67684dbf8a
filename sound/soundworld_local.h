// The race world's answers as the sound code reads them.
#pragma once

#include "sound/soundworld.h"

bool SoundWorldInstalled();
// The installed answers; a panic when no table was installed.
int SoundWorldFocusCar();
int SoundWorldPlayerCar();
