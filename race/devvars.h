// Developer variables (read from the options file, honoured only when the
// game was started with the 'z' switch), the LOD view (debug view 3) and
// the blimp camera, a free camera flown from the numeric keypad.
#pragma once

#include <cstdint>

#include "useful/geom.h"
#include "useful/key.h"

struct Canvas;

void HackBegin(bool enabled);
void HackEnd();
// Reads the variables of section GAME, creating missing ones with defaults.
void HackLoadOptions();
float HackThrottleBoost();
float HackGripBoost();
bool HackHornBall();
bool HackPaveTheWorld();
int HackCarIndex();

// Back to rest (no glide) at a place.
void BlimpReset(const Place& place);
