// The surface table, inside the physics.
#pragma once

#include "physics/surface.h"

// The properties of a surface id; ids without an entry of their own share
// one set.
const SurfaceProps& SurfacePropsOf(int id);
