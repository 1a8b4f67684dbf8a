// The shell's values the race reads itself: cameras, debug view, developer
// switches, the free camera's place.
#pragma once

#include "race/shellstate.h"

constexpr int SHELL_CAMERA_TV_EDIT = 12;

// The camera handed to the physics (SetCurrentCamera) and the saved one.
int GetCurrentCamera();
int GetSavedCamera();
int ShellGetDebugView();
void ShellSetDebugView(int view);
bool ShellTriEnabled();
bool ShellGridEnabled();
// The free camera's place (read and written on "<main>").
Place* ShellBlimpPlace();
// Back to the values at program start (tests).
void ShellStateReset();
