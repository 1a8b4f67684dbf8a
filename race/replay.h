// The replay player: a race's physics recording played back through the
// race world, with transport controls, cameras, an analysis page of the
// focus car's forces and speed, and a rendering benchmark. Replays are kept
// as ".rpl" files in the user folder's "replay\": the race's setup record
// (3284 bytes) followed by the physics recording.
#pragma once

#include <string>

#include "race/worlddata.h"

// ---------------------------------------------------------------- screens

// w is the race just run (its world still exists), or null: the file chosen
// with ReplayLoadDialog is opened at once, else the player starts empty.
void ReplayPlayer(WorldData* w);
// The file dialog for "*.rpl"; true keeps the chosen path for the player.
bool ReplayLoadDialog();
// Plays a replay file as fast as frames can be drawn; frames per second,
// 0 when the file could not be played.
float ReplayBenchmark(const char* path);
