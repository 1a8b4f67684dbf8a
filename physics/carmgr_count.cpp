// The physics asks the car manager's count by this name.
#include "physics/carmgr.h"
#include "physics/physics_local.h"

int CarMgrGetCount() { return CarMgrCount(); }
