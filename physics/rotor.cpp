// A spinning mass with friction.
#include "physics/rotor.h"

#include "physics/phobdyno_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_vec_local.h"

using namespace pv;

// Spins a mass under torque and friction, one tick per ApplyTorque call, and passes the reaction
// to the body if there is one. Init needs a positive inertia, because it stores the inverse.
void Rotor::Init(PhobDyno* c, float i, float f) {
  PHYS_ASSERT(i > 0.0f, "carpart", "inertia > 0.0f");
  car = c;
  inertia = i;
  inv_inertia = 1.0f / i;
  friction = f;
}

void Rotor::ApplyTorque(float T) {
  float old = speed;
  // Friction is taken at the speed before the tick; the division turns rad/s into rpm.
  speed += (T - friction * speed) * inv_inertia / RPM_TO_RAD_S * PHYS_TICK_S;
  if (car)
    DynoAccess::AddTorque(car, scale(row(car->place, 2), (speed - old) * RPM_TO_RAD_S * inertia * PHYS_TICKS_PER_S));
}
