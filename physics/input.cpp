// Player input.
#include "physics/input.h"

#include <atomic>
#include <cmath>

#include "physics/bind_local.h"
#include "physics/input_local.h"
#include "physics/phys_assert.h"
#include "useful/options.h"

namespace {

// Turns the bound keys and axes into steering, pedal, clutch, gear and button values.
// DriverUpdateFiltered polls the devices and then runs DriverFilter, which ramps or scales the
// readings into atomics; the getters return those, some with a last shaping step. DriverBegin
// resets the state before it loads the options, because the reset also overwrites the settings.
// DriverSetInputs writes the steering and pedal atomics directly, without any device.
const char* kKeys[DRIVER_BINDINGS] = {"steer_left", "steer_right", "throttle",  "braking",    "e_brake",
                                      "reverse",    "clutch",      "upshift",   "downshift",  "help",
                                      "airlift",    "horn",        "look_left", "look_right", "look_back"};
DriverSettings g_set;
ControlBinding g_bind[DRIVER_BINDINGS];
// Filtered values, read by the physics task without a lock.
std::atomic<float> g_steer{0}, g_throttle{0}, g_brake{0}, g_ebrake{0}, g_clutch{0}, g_look{0}, g_shift{0};
std::atomic<int> g_gear{0}, g_gear_count{0};
std::atomic<bool> g_reverse{false}, g_help{false}, g_horn{false}, g_airlift{false}, g_look_back{false};
// True while a shift control is held, so that one press moves one gear.
bool g_latch = false;
float g_force[3] = {};
float g_poll = 0.0f;

float Val(int i) { return BindingValue(g_bind[i]); }
bool Down(int i) { return BindingIsDown(g_bind[i]); }
bool Dig(int i) { return BindingIsDigital(g_bind[i]); }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Relaxed order keeps each value whole but orders none against another: a reader may see new
// steering beside an old throttle.
float Ld(const std::atomic<float>& a) { return a.load(std::memory_order_relaxed); }

float Pedal(float cur, int ctl, float speed, float range, float sens, float dt) {
  if (Dig(ctl)) {
    // The release also runs while the key is down, so a held pedal gains 12 - 6 = 6 per second at
    // speed 1. With dt 0.01 it goes 0, 0.12, 0.18, and a full release takes about a sixth of a
    // second.
    if (cur > 0.0f) cur = fmaxf(cur - dt * speed * 6.0f, 0.0f);
    if (Down(ctl)) cur += dt * speed * 12.0f;
    return fminf(cur, 1.0f);
  }
  // Sensitivity shifts the axis: at range 1 and sensitivity 0.8, a reading of 0.2 gives 0 and a
  // full reading gives 0.8.
  return Clamp(Val(ctl) * range + sens - 1.0f, 0.0f, 1.0f);
}

}  // namespace

DriverSettings* DriverGetSettings() { return &g_set; }
ControlBinding* DriverGetBinding(int i) { return &g_bind[i]; }

// Leaves the bindings alone. The gear count becomes 0, so no upshift goes past neutral until
// DriverSetGearCount is called.
void DriverReset() {
  for (auto* a : {&g_steer, &g_throttle, &g_brake, &g_ebrake, &g_clutch, &g_look, &g_shift})
    a->store(0.0f, std::memory_order_relaxed);
  g_gear.store(0, std::memory_order_relaxed);
  g_gear_count.store(0, std::memory_order_relaxed);
  for (auto* b : {&g_reverse, &g_help, &g_horn, &g_airlift, &g_look_back}) b->store(false, std::memory_order_relaxed);
  g_latch = false;
  g_force[0] = g_force[1] = g_force[2] = 0.0f;
  g_poll = 0.0f;
  g_set = {1, 1, 1, 1, 1, 1, 1, 1, 1, false, false};
}

void DriverBegin() {
  DriverReset();
  DriverLoadOptions();
}

void DriverEnd() { JoyEnableForce(false); }

void DriverLoadOptions() {
  float* f[9] = {&g_set.steer_sensitivity, &g_set.throttle_sensitivity, &g_set.brake_sensitivity,
                 &g_set.steer_range,       &g_set.throttle_range,       &g_set.brake_range,
                 &g_set.steer_speed,       &g_set.throttle_speed,       &g_set.brake_speed};
  const char* names[9] = {"steer_sensitivity", "throttle_sensitivity", "brake_sensitivity",
                          "steer_range",       "throttle_range",       "brake_range",
                          "steer_speed",       "throttle_speed",       "brake_speed"};
  for (int i = 0; i < 9; i++) *f[i] = 1.0f;
  // Without an options table (a physics run with no front end) the defaults stand.
  if (OptNumItems() <= 0) return;
  for (int i = 0; i < 9; i++) {
    OptGetFloat("CONTROL", names[i], f[i]);
    // Clamp would pass a NaN through, since both its comparisons fail, so it has to be stopped
    // here.
    if (!std::isfinite(*f[i])) *f[i] = 1.0f;
  }
  OptGetBool("CONTROL", "nonlinear_steering", &g_set.nonlinear_steering);
  OptGetBool("CONTROL", "force_feedback", &g_set.force_feedback);
  if (DriverSteerIsDigital()) g_set.nonlinear_steering = false;
  JoyEnableForce(g_set.force_feedback);
  // Names and bindings pair up by index, so the order of kKeys must match the DRIVER_ constants.
  for (int i = 0; i < DRIVER_BINDINGS; i++) BindingRead(&g_bind[i], kKeys[i]);
}

void DriverUpdateFiltered(float dt) {
  g_poll += dt;
  bool poll = false;
  // About 18 times a second at most: with dt 0.01 every sixth call polls. The force goes out on
  // the same beat.
  if (g_poll >= 0.055555556f) {
    g_poll = 0.0f;
    poll = true;
  }
  BindingPollDevices(poll);
  DriverFilter(dt);
  if (poll) JoySetForce(g_force[0], g_force[1], g_force[2]);
}

void DriverFilter(float dt) {
  float steer = Ld(g_steer);
  if (DriverSteerIsDigital()) {
    float r = g_set.steer_speed * 2.5f, m = g_set.steer_speed * 5.0f;
    // Centring runs even while a key is held. At steer_speed 1, steering out from the centre gains
    // 5 - 2.5 per second, about 0.4 s to full lock, while steering back from the other side moves
    // at 7.5.
    if (steer > 0.0f)
      steer = fmaxf(steer - dt * r, 0.0f);
    else if (steer < 0.0f)
      steer = fminf(steer + dt * r, 0.0f);
    if (Down(DRIVER_STEER_LEFT)) steer -= dt * m;
    if (Down(DRIVER_STEER_RIGHT)) steer += dt * m;
    steer = Clamp(steer, -1.0f, 1.0f);
  } else {
    float raw = Val(DRIVER_STEER_RIGHT) - Val(DRIVER_STEER_LEFT);
    // Below 1, sensitivity opens a dead zone yet keeps full lock: at 0.8, e is 0.2, so a raw 0.5
    // gives 0.6 - 0.2 = 0.4 and a raw 1 still gives 1.
    float e = 1.0f - g_set.steer_sensitivity;
    float f = (1.0f + e) * raw;
    f = raw > 0.0f ? fmaxf(f - e, 0.0f) : fminf(f + e, 0.0f);
    steer = Clamp(g_set.steer_range * f, -1.0f, 1.0f);
  }
  g_steer.store(steer, std::memory_order_relaxed);
  g_throttle.store(Pedal(Ld(g_throttle), DRIVER_THROTTLE, g_set.throttle_speed, g_set.throttle_range,
                         g_set.throttle_sensitivity, dt),
                   std::memory_order_relaxed);
  g_brake.store(Pedal(Ld(g_brake), DRIVER_BRAKING, g_set.brake_speed, g_set.brake_range, g_set.brake_sensitivity, dt),
                std::memory_order_relaxed);
  g_ebrake.store(Val(DRIVER_E_BRAKE), std::memory_order_relaxed);
  g_reverse.store(Down(DRIVER_REVERSE), std::memory_order_relaxed);
  float pedal = Ld(g_clutch);
  if (Dig(DRIVER_CLUTCH)) {
    // Unlike Pedal, no release runs while the key is down: a full press takes 0.1 s, a full
    // release 0.2 s.
    if (Down(DRIVER_CLUTCH))
      pedal += dt * 10.0f;
    else if (pedal > 0.0f)
      pedal = fmaxf(pedal - dt * 5.0f, 0.0f);
    pedal = fminf(pedal, 1.0f);
  } else {
    pedal = Val(DRIVER_CLUTCH);
  }
  g_clutch.store(pedal, std::memory_order_relaxed);
  g_help.store(Down(DRIVER_HELP), std::memory_order_relaxed);
  g_horn.store(Down(DRIVER_HORN), std::memory_order_relaxed);
  g_airlift.store(Down(DRIVER_AIRLIFT), std::memory_order_relaxed);
  g_look.store(Val(DRIVER_LOOK_RIGHT) - Val(DRIVER_LOOK_LEFT), std::memory_order_relaxed);
  g_look_back.store(Down(DRIVER_LOOK_BACK), std::memory_order_relaxed);
  g_shift.store(Val(DRIVER_DOWNSHIFT) - Val(DRIVER_UPSHIFT), std::memory_order_relaxed);
  int gear = g_gear.load(std::memory_order_relaxed), count = g_gear_count.load(std::memory_order_relaxed);
  // The upshift wins if both are down. The latch clears only when neither is, so rolling from one
  // control to the other does not shift.
  if (Down(DRIVER_UPSHIFT)) {
    if (!g_latch && gear < count) gear++;
    g_latch = true;
  } else if (Down(DRIVER_DOWNSHIFT)) {
    if (!g_latch && gear > -1) gear--;
    g_latch = true;
  } else {
    g_latch = false;
  }
  g_gear.store(gear, std::memory_order_relaxed);
}

float DriverGetSteer(float speed) {
  float s = Ld(g_steer);
  // Multiplying by the magnitude keeps the sign: -0.5 becomes -0.25.
  if (g_set.nonlinear_steering) s = s * fabsf(s);
  // The factor is 1 at the threshold, so the steering does not jump there; it falls to 0.5 at 44.4
  // and stays at that.
  if (speed > 15.555555f) s = s * (1.2692307f - 0.017307693f * fminf(speed, 44.444443f));
  return s;
}
float DriverGetThrottle() { return Ld(g_throttle); }
float DriverGetBrake() { return Ld(g_brake); }
float DriverGetEBrake() { return Ld(g_ebrake); }
// Turns pedal travel into engagement with slack at both ends: 1 up to about 0.083 of travel, 0
// from about 0.917.
float DriverGetClutch() { return Clamp(1.1f - 1.2f * Ld(g_clutch), 0.0f, 1.0f); }
int DriverGetGear() { return g_gear.load(std::memory_order_relaxed); }
void DriverSetGear(int g) { g_gear.store(g, std::memory_order_relaxed); }
void DriverSetGearCount(int n) {
  PHYS_ASSERT(n > 0, "driver", "gears > 0");
  g_gear_count.store(n, std::memory_order_relaxed);
  if (g_gear.load(std::memory_order_relaxed) > n - 1) g_gear.store(n - 1, std::memory_order_relaxed);
}
bool DriverReverse() { return g_reverse.load(std::memory_order_relaxed); }
bool DriverHelp() { return g_help.load(std::memory_order_relaxed); }
bool DriverHorn() { return g_horn.load(std::memory_order_relaxed); }
bool DriverAirlift() { return g_airlift.load(std::memory_order_relaxed); }
bool DriverLookBack() { return g_look_back.load(std::memory_order_relaxed); }
float DriverGetLook() { return Ld(g_look); }
float DriverGetShiftAxis() { return Ld(g_shift); }
// Only stores the force; the joystick gets it at the next poll.
void DriverSetForce(float x, float y, float z) {
  g_force[0] = x;
  g_force[1] = y;
  g_force[2] = z;
}
bool DriverSteerIsDigital() { return Dig(DRIVER_STEER_LEFT) || Dig(DRIVER_STEER_RIGHT); }
bool DriverBrakeIsDigital() { return Dig(DRIVER_BRAKING); }
bool DriverThrottleIsDigital() { return Dig(DRIVER_THROTTLE); }

// A later DriverFilter call overwrites these values or ramps on from them. The clutch is given as
// pedal travel, so 1 reads back from DriverGetClutch as 0.
void DriverSetInputs(float steer, float throttle, float brake, float ebrake, float clutch_pedal) {
  g_steer.store(Clamp(steer, -1.0f, 1.0f), std::memory_order_relaxed);
  g_throttle.store(Clamp(throttle, 0.0f, 1.0f), std::memory_order_relaxed);
  g_brake.store(Clamp(brake, 0.0f, 1.0f), std::memory_order_relaxed);
  g_ebrake.store(Clamp(ebrake, 0.0f, 1.0f), std::memory_order_relaxed);
  g_clutch.store(Clamp(clutch_pedal, 0.0f, 1.0f), std::memory_order_relaxed);
}
