// The front end's public face: the main menu, the single-race flow with its
// pre-race and post-race screens, the garage, the options screen, and the
// services the front end needs of the modules above it.
#pragma once

#include "frontend/frontend_services.h"
#include "frontend/raceflow.h"

// Main-menu results.
enum : int {
  MAINMENU_SINGLE_RACE = 0,
  MAINMENU_MULTIPLAYER = 1,
  MAINMENU_CAREER = 2,
  MAINMENU_OPTIONS = 3,
  MAINMENU_REPLAY = 4,  // a replay file has been chosen
  MAINMENU_EXIT = 8,
};

// The first screen: one of the results above.
int MainMenu();

// Runs the garage; true when it was left with Test. False also when the car
// file could not be loaded. `upgrades` is null or one flag per upgrade
// (MAX_UPGRADES bytes).
bool GarageMenu(const char* car, const char* track, void* upgrades, const char* title);

// Runs the options screen; the values go back into "options.cfg".
void OptionsMenu();
