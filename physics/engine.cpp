// The engine.
#include "physics/engine.h"

#include <cmath>
#include <initializer_list>

#include "physics/phys_assert.h"
#include "physics/phys_vec_local.h"

// Each tick, ApplyTorque adds the idle control's opening to the driver's throttle, turns the sum
// into torque through the curve and passes it to the rotor along with the load. It also gathers
// heat, which Heat later turns into temperatures. Setup must come first, as it supplies the curve.
Engine::Engine() {
  block = {237.0f * 0.625f, 900.0f * 80.0f, 1.0f / 72000.0f, 290.0f, 0.0f};
  coolant = {80.4f * 20.0f, 4180.0f * 12.8f, 1.0f / 53504.0f, 290.0f, 0.0f};
}

void Engine::Setup(PhobDyno* c, float i, float f, const TorqueCurve& tc, float limit, float idle) {
  curve = tc;
  Init(c, i, f);
  rev_limit = limit;
  idle_rpm = idle;
  speed = 1000.0f;
  float t_idle = curve.At(idle, 1.0f);
  PHYS_ASSERT(t_idle > 0.0f, "carpart", "torque at idle > 0");
  // The gain matches the one in ApplyTorque: for a 6000 limit and idle at 800 it is 6000 / 1000 =
  // 6.
  idle_throttle = f * idle / (t_idle * (rev_limit / fmaxf(idle, 1000.0f)));
}

float Engine::Torque(float w, float m) const {
  if (!stalled) return w < rev_limit ? curve.At(w, m) : 0.0f;
  return starting ? 80.0f : 0.0f;
}

float Engine::IdleOpening(float w) const {
  float full = curve.At(w, 1.0f);
  if (full <= 0.0f) return 0.0f;  // the curve gives nothing this slow
  // With idle at 800 the demand is friction * (8000 - 9w), so the opening reaches zero near 889
  // rpm.
  float m = (friction * w + 10.0f * friction * (idle_rpm - w)) / full;
  return m < 0.0f ? 0.0f : (m > 1.0f ? 1.0f : m);
}

void Engine::ApplyTorque(float x) {
  filtered_throttle = 0.7f * filtered_throttle + 0.3f * throttle;
  float m = fminf(1.0f, IdleOpening(speed) + (1.0f - idle_throttle) * throttle * rev_limit / fmaxf(speed, 1000.0f));
  float o = Torque(speed, m);
  Rotor::ApplyTorque(o + x);
  float w = speed;
  block.heat += w * (friction * w + 0.1f * o) * RPM_TO_RAD_S * PHYS_TICK_S;
  float u = (block.temperature - 365.33334f) * 0.18f;
  u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
  thermostat_conductance = u * 10000.0f;
  float h = (coolant.temperature - block.temperature) * thermostat_conductance * PHYS_TICK_S;
  block.heat += h;
  coolant.heat -= h;
  // The starter stays engaged until the speed passes 400 rpm; a fresh stall gives no torque until
  // Start is called.
  if (speed > 400.0f) {
    starting = 0;
    stalled = 0;
  } else {
    stalled = 1;
  }
}

void Engine::Heat(float dt) {
  for (ThermalMass* t : {&block, &coolant}) {
    t->heat += (292.0f - t->temperature) * t->cooling * dt;
    t->temperature += t->heat * t->inv_capacity;
    t->heat = 0.0f;
  }
}
