// The car tests' race world: the test doubles, with the physics' focus car
// as the viewed car (car 0 while the physics has not begun).
#include "physics/physics.h"
#include "physics/physics_local.h"
#include "test_services.h"

ZTEST_INSTALL_SERVICES(PhysicsGetFocusCar, nullptr);
