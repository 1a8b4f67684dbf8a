// Developer variables (read from the options file, honoured only when the
// game was started with the 'z' switch), the LOD view (debug view 3) and
// the blimp camera, a free camera flown from the numeric keypad.
#pragma once

#include <cstdint>

#include "useful/key.h"
#include "useful/geom.h"

struct Canvas;

void HackBegin(bool enabled);
void HackEnd();
// Reads the variables of section GAME, creating missing ones with defaults.
void HackLoadOptions();
bool HackShowCarStatusInfo();
float HackThrottleBoost();
float HackGripBoost();
// Nothing in the game calls this; kept with the rest of the interface.
float HackGravityFactor();
bool HackHornBall();
bool HackNoWalls();
bool HackPaveTheWorld();
int HackCarIndex();

// The LOD view: the model detail factor (0.2 .. 20) and the fog and
// lighting switches.
float LodFactor();
void LodSetFactor(float f);
void LodOverlay(Canvas* page);
// Never reports the key as used.
bool LodKey(KeyCode key);
// The keys the race filter lets through in the view, ending with 0xFF.
const uint8_t* LodKeys();

// One step of the free camera from the keyboard's state.
void BlimpUpdate();
// Back to rest (no glide) at a place.
void BlimpReset(const Place& place);
// The 24 bytes of a location: origin, then rotation vector.
void BlimpLocationOf(const Place& place, float out[6]);
// The location text of a place (32 characters) into out (>= 33 bytes).
bool BlimpLocationText(const Place& place, char* out, int size);
void BlimpCopyToClipboard();
