// The replay player: a race's physics recording played back through the
// race world, with transport controls, cameras, an analysis page of the
// focus car's forces and speed, and a rendering benchmark. Replays are kept
// as ".rpl" files in the user folder's "replay\": the race's setup record
// (3284 bytes) followed by the physics recording.
#pragma once

#include <string>

#include "race/worlddata.h"

// The folder below the user folder and the default file name.
constexpr const char* REPLAY_DIR = "replay\\";
constexpr const char* REPLAY_DEFAULT_NAME = "replay.rpl";

// ---------------------------------------------------------------- screens

// w is the race just run (its world still exists), or null: the file chosen
// with ReplayLoadDialog is opened at once, else the player starts empty.
void ReplayPlayer(WorldData* w);
// The file dialog for "*.rpl"; true keeps the chosen path for the player.
bool ReplayLoadDialog();
// Plays a replay file as fast as frames can be drawn; frames per second,
// 0 when the file could not be played.
float ReplayBenchmark(const char* path);

// ---------------------------------------------------------------- files

// Why a replay file was refused (the dialog text that goes with it).
enum ReplayLoadError {
  REPLAY_OK = 0,
  REPLAY_CANT_OPEN,     // the file cannot be opened
  REPLAY_BAD_RECORD,    // short, wrong version, or a setup record that fails its checks
  REPLAY_BAD_RECORDING  // the world or the physics recording refused it
};

// A setup record from a file, checked before anything uses it: every field
// (WorldDataValidate), a track and cars of the local lists, and their sets
// present. False with the reason.
bool ReplayCheckRecord(const WorldData& w, std::string* why);

// Opens a replay file: checks its record, loads the sets, begins the world
// in replay mode and loads the recording. On failure nothing stays loaded.
ReplayLoadError ReplayOpenFile(const char* path, std::string* why);
// Releases what ReplayOpenFile loaded (the world, telemetry and sets).
void ReplayCloseFile();
// Writes the record of the world being replayed and the recording to path
// (atomically: a failed write leaves the old file).
bool ReplaySaveFile(const char* path, std::string* why);

// What the player holds: a replay in memory; opened from the post-race screen.
bool ReplayIsLoaded();
bool ReplayIsInGame();
// The record of the replay in memory.
const WorldData& ReplayRecord();
