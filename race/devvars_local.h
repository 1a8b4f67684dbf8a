// The developer variables the race reads itself, the LOD view and the
// blimp camera's steps.
#pragma once

#include "race/devvars.h"

bool HackShowCarStatusInfo();
// Nothing in the game calls this; kept with the rest of the interface.
float HackGravityFactor();
bool HackNoWalls();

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
// The 24 bytes of a location: origin, then rotation vector.
void BlimpLocationOf(const Place& place, float out[6]);
// The location text of a place (32 characters) into out (>= 33 bytes).
bool BlimpLocationText(const Place& place, char* out, int size);
void BlimpCopyToClipboard();
