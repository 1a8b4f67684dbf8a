// The session-wide values the game shell owns and the race session and the
// developer tools share: start mode, cameras, debug view, developer
// switches, the free camera's place and the location of the "location" switch.
#pragma once

#include "physics/physics_api.h"
#include "useful/geom.h"

enum {
  START_NORMAL = 0,
  START_BENCHMARK = 1,
  START_IDLE = 2,
  START_BEGIN_END = 3,
  START_FLYTHROUGH = 4,
};

constexpr int SHELL_TRACK_NAME_SIZE = 32;

struct ShellLocation {
  char track[SHELL_TRACK_NAME_SIZE];  // empty: no location given
  Place place;
};

int GetStartMode();
void SetStartMode(int mode);
// Camera type 0..12 handed to the physics every frame; setting any camera
// but the TV-edit camera also makes it the saved camera.
void SetCurrentCamera(int camera);
bool HacksEnabled();
void SetHacksEnabled(bool on);
void ShellSetTri(bool on);
void ShellSetGrid(bool on);
ShellLocation* ShellGetLocation();
// The process's exit code when the game itself ran to its end (0 unless a
// start mode could not do its work).
int ShellExitCode();
void ShellSetExitCode(int code);
