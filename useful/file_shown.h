// Game paths as a person reads them: the full path of this machine.
#pragma once

#include <string>

// The full path of this machine that a game path names, for the log or the
// screen (the game path itself when it cannot be mapped).
std::string FileShownPath(const char* path);
