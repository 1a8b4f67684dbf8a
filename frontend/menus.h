// The single-race menu.
#pragma once

struct GameOptions;

constexpr int PLAYER_NAME_SIZE = 13;
constexpr int TRACK_TITLE_SIZE = 64;

// The single race's track, car, opponents and options. True when the player
// started the race: car_name and track_name (each at least 32 bytes) hold
// the chosen names. options is always rewritten.
bool SingleRaceMenu(char* car_name, char* track_name, GameOptions* options);

// Reads the GAME keys of a single race into options, each clamped to its
// range (a hand-edited options file must not stop the game).
void SingleRaceReadOptions(GameOptions* options);
