// What the physics calls in parts that come later (player input, car
// manager, cameras, car classes). Each has a weak default in
// phys_defaults.cpp that the real part replaces by defining the same name.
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

inline void PhysHookDriverBegin() { DriverBegin(); }
inline void PhysHookDriverEnd() { DriverEnd(); }
inline void PhysHookDriverUpdate(float dt) { DriverUpdate(dt); }
void PhysHookSaveCamera(int type);
