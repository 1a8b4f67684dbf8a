// The world: the game-side picture of one race. Built from a race setup
// record at begin (track, view, effects, car manager, records, physics, AI,
// objects, physics task), updated from the newest physics packet and drawn
// every frame (sky, track, objects, rear-view mirror), ended in reverse.
// Runs on "<main>" only.
#pragma once

#include "race/worlddata.h"

// ---------------------------------------------------------------- life cycle

// The upgrade selection (one byte per upgrade-set entry, 1 applied) that
// the player's cars are built with; null (the default) builds them stock.
// The career sets it while a career runs. The bytes must stay valid.
void WorldSetPlayerUpgrades(const unsigned char* selection, int length);

// ---------------------------------------------------------------- questions

const GameOptions* WorldGameOptions();
int WorldGetFocusCar();
int WorldGetPlayerCar();

// The texture file of a car's paint job (out holds at least 48 bytes).
void WorldPaintTextureName(char* out, const char* car, int paint);
