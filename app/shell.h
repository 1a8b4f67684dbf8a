// The game shell: the command line, the start modes, the game's begin and
// end of every module, and the main-menu loop.
#pragma once

#include "useful/geom.h"

// Reads the developer switches into the shell state; always true.
bool ParseCommandLine(const char* command_line);
// Begins the foundation's utilities, runs the start mode, ends them.
void GameRun();
void GameBegin();
void GameEnd();
// One pass of the main menu; false means quit.
bool MainMenuLoop();
void RunBenchmarkRace();
void RunFlyThrough();

// The place of a location text's second word: 32 characters that decode to
// six floats (position, rotation vector). False when it does not decode.
bool ShellDecodeLocation(const char* text, Place* out);
// The place of a position and a rotation vector (axis times angle).
void ShellPlaceFromRotation(const float position[3], const float rotation[3], Place* out);

// Installs every service table of the libraries and the entry points the
// kernel runs: the one place where the subsystems meet.
void AppInstallServices();
