// Fatal assertions of the physics units, reported under the unit's name.
#pragma once

#include "useful/log.h"

#define PHYS_ASSERT(cond, unit, text) ((cond) ? (void)0 : LogAssert(__LINE__, unit, text))
