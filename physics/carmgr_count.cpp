// The physics asks the car manager's count by this name.
#include "physics/carmgr.h"

int CarMgrGetCount() { return CarMgrCount(); }
