// The gearbox's ratio count, inside the physics.
#pragma once

#include "physics/gearbox.h"

// Count of the leading ratios above 0.01, at most 7.
int GearCount(const float* ratios);
