// What the front end needs of the modules above it (paint kit, garage,
// replays, the race session), installed by the wiring at begin.
#pragma once

#include "frontend/raceflow.h"
#include "race/race_api.h"

struct FrontServices {
  // The paint kit for a car and a paint slot 0..7.
  void (*PaintKitMenu)(const char* car, int paint);
  // The garage of the player's car on a track; true asks for a test drive.
  bool (*GarageMenu)(const char* car, const char* track, void* extra, const char* track_title);
  // The replay file chooser; true when a replay was chosen.
  bool (*ReplayLoadDialog)();
  // The replay player; w is null for the replay chosen from the main menu.
  void (*ReplayPlayer)(WorldData* w);
  // Runs one race from a filled record (results and end step may be null:
  // no results wanted, the default end step).
  void (*RaceSession)(WorldData* w, RaceResults* results, RaceEndStep end_step);
  // The options screen's benchmark: frames a second of the sample replay;
  // null shows no benchmark button.
  float (*BenchmarkReplay)() = nullptr;
  // The rows the post-race screen shows (PostRaceRecordsSource: the race
  // records').
  const PostRaceSource* post_race = nullptr;
};

// Installs the table (copied) and the post-race screen's rows; an entry left
// empty (but BenchmarkReplay) stops the game, named.
void FrontSetServices(const FrontServices& s);
const FrontServices& FrontGetServices();
