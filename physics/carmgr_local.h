// The car manager's count and status texts, inside the physics.
#pragma once

#include "physics/carmgr.h"

int CarMgrCount();  // the body of CarMgrGetCount
// The physics car's status text: written whole, read whole (never torn).
void CarMgrSetStatusText(int n, const char* text);
void CarMgrGetStatusText(int n, char* out, int len);
