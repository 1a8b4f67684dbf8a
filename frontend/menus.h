// The main menu and the single-race menu.
#pragma once

struct GameOptions;

// Main-menu results.
enum : int {
  MAINMENU_SINGLE_RACE = 0,
  MAINMENU_MULTIPLAYER = 1,
  MAINMENU_CAREER = 2,
  MAINMENU_OPTIONS = 3,
  MAINMENU_REPLAY = 4,  // a replay file has been chosen
  MAINMENU_EXIT = 8,
};

constexpr int PLAYER_NAME_SIZE = 13;
constexpr int TRACK_TITLE_SIZE = 64;

// The first screen: one of the results above.
int MainMenu();

// The single race's track, car, opponents and options. True when the player
// started the race: car_name and track_name (each at least 32 bytes) hold
// the chosen names. options is always rewritten.
bool SingleRaceMenu(char* car_name, char* track_name, GameOptions* options);

// Reads the GAME keys of a single race into options, each clamped to its
// range (a hand-edited options file must not stop the game).
void SingleRaceReadOptions(GameOptions* options);
