// The game shell's entry points until the game shell is built.
#include "useful/kernel.h"
#include "useful/log.h"

bool ParseCommandLine(const char* command_line) { return true; }

void GameRun() { LogReport("game shell not built yet"); }
