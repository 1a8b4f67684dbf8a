// Calls between the physics control and the car side of the physics.
#pragma once

void DriverBegin();
void DriverEnd();
void DriverUpdate(float dt);
int CarMgrGetCount();
// Begin and end of the car-side classes of a race (tyre model, aerodynamic
// surfaces, the car class and its replay handlers), from the physics task.
void PhysCarClassesBegin();
void PhysCarClassesEnd();
// After the ticks of a period: every ordered pair of registered cars takes
// the other's wake (nothing without cars).
void PhysCarWakes();
// Stores the camera choice in the options after a race.
void PhysHookSaveCamera(int type);
