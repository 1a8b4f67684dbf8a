// Weak defaults for the parts of the physics that are built later.
#include "physics/phys_hooks.h"
#include "physics/physics.h"
#include "physics/phystask.h"
#include "physics/phys_vec.h"
#include "useful/options.h"

__attribute__((weak)) void DriverBegin() {}
__attribute__((weak)) void DriverEnd() {}
__attribute__((weak)) void DriverUpdate(float) {}
__attribute__((weak)) int CarMgrGetCount() { return 1; }
__attribute__((weak)) void PhysCarClassesBegin() {}
__attribute__((weak)) void PhysCarClassesEnd() {}
__attribute__((weak)) void PhysCarWakes() {}
__attribute__((weak)) void PhysTaskLoadTVCameras() {}

// Until the race cameras exist: the identity place at the origin, following
// the focus car chosen by the game.
__attribute__((weak)) int PhysTaskCamera(Place* out) {
  pv::identity(*out);
  return PhysicsGetFocusCar();
}

// Stores the camera choice in the options (tests replace it: no options file there).
__attribute__((weak)) void PhysHookSaveCamera(int type) { OptSetInt("PHYSICS", "camera", type); }
