// What the scene sets of the vertex lighting: night and the headlights.
#pragma once

#include "useful/geom.h"

constexpr int MAX_HEADLIGHT = 8;

void lightSetNight(bool night);
void lightSetHeadlight(int idx, const Place* place);
