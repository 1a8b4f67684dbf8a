// The physics calls the player input's frame step by this name.
#include "physics/input.h"
#include "physics/input_local.h"

void DriverUpdate(float dt) { DriverUpdateFiltered(dt); }
