// Control bindings and the player input's filtering.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel_fixture.h"
#include "physics/bind.h"
#include "physics/bind_local.h"
#include "physics/input.h"
#include "physics/input_local.h"

namespace {

ControlBinding B(int type, int code) { return ControlBinding{type, code}; }

// Fills the first four joystick axes of the shared current devices and leaves buttons, POV and
// mouse as they were, so a test that needs those at rest has to clear them itself.
void SetJoy(float x, float y, float z, float rz) {
  BindingDevices* d = BindingCurrentDevices();
  d->joy.axis[0] = x;
  d->joy.axis[1] = y;
  d->joy.axis[2] = z;
  d->joy.axis[3] = rz;
}

}  // namespace

TEST(Bindings, TableAndValues) {
  const BindingRow* t = BindingTable();
  EXPECT_STREQ(t[0].key, "Joy AX+");
  EXPECT_EQ(t[0].code, 8);
  EXPECT_STREQ(t[9].key, "Joy Right");
  EXPECT_EQ(t[9].code, 1);
  EXPECT_STREQ(t[24].key, "POV Left");
  EXPECT_EQ(t[24].code, 4);
  EXPECT_STREQ(t[32].key, "Key_A");
  EXPECT_STREQ(t[82].key, "Key_RIGHT");
  EXPECT_EQ(t[82].code, 205);
  EXPECT_EQ(BindingFindName("key_a"), 32);  // names compare without regard to case
  EXPECT_EQ(BindingFindName("no such"), -1);
  SetJoy(0.5f, -0.4f, 0.2f, -1.0f);
  BindingCurrentDevices()->joy.pov = 2;
  BindingCurrentDevices()->mx = -0.6f;
  // A half-axis code reads one direction and gives 0 for the other: with axis[0] at 0.5, code 1
  // gives 0.5 and code 0 gives 0. Whole-axis codes map -1..1 onto 0..1, falling or rising: code 8
  // gives (1 - 0.5) / 2 = 0.25, code 12 gives (1 + 0.5) / 2 = 0.75. An unknown type (77) or code
  // (99) reads as 0.
  struct {
    ControlBinding b;
    float want;
  } cases[] = {
      {B(BINDING_JOY_AXIS, 0), 0.0f},   {B(BINDING_JOY_AXIS, 1), 0.5f},  {B(BINDING_JOY_AXIS, 2), 0.4f},
      {B(BINDING_JOY_AXIS, 4), 1.0f},   {B(BINDING_JOY_AXIS, 7), 0.2f},  {B(BINDING_JOY_AXIS, 8), 0.25f},
      {B(BINDING_JOY_AXIS, 12), 0.75f}, {B(BINDING_JOY_AXIS, 14), 0.0f}, {B(BINDING_JOY_AXIS, 99), 0.0f},
      {B(BINDING_JOY_POV, 2), 1.0f},    {B(BINDING_JOY_POV, 1), 0.0f},   {B(BINDING_MOUSE_AXIS, 0), 0.6f},
      {B(BINDING_MOUSE_AXIS, 5), 0.2f}, {B(BINDING_NONE, 0), 0.0f},      {B(77, 1), 0.0f},
  };
  for (auto& c : cases) EXPECT_NEAR(BindingValue(c.b), c.want, 1e-6f) << c.b.type << "/" << c.b.code;
  EXPECT_TRUE(BindingIsDigital(B(BINDING_JOY_BUTTON, 0)));
  EXPECT_FALSE(BindingIsDigital(B(BINDING_MOUSE_AXIS, 0)));
  EXPECT_EQ(BindingFind(B(BINDING_KEY, 0x100 + 30)), 32);  // keys compare on the low byte
  // A binding with no row in the table gives -1, as an unknown name does.
  EXPECT_EQ(BindingFind(B(BINDING_JOY_BUTTON, 9)), -1);
}

TEST(Bindings, DetectionIgnoresControlsAwayFromRest) {
  *BindingRestDevices() = BindingDevices{};
  *BindingCurrentDevices() = BindingDevices{};
  // The rest position decides whether an axis may be detected at all: the same deflection to 0.6
  // is refused here and accepted once the rest value is 0.
  BindingRestDevices()->joy.axis[0] = 0.3f;  // X rests at 0.3
  SetJoy(0.6f, 0, 0, 0);
  ControlBinding got{};
  EXPECT_FALSE(BindingDetect(&got));  // rest magnitude not below 0.25
  BindingRestDevices()->joy.axis[0] = 0.0f;
  EXPECT_TRUE(BindingDetect(&got));
  EXPECT_EQ(got.type, BINDING_JOY_AXIS);
  EXPECT_EQ(got.code, 1);  // "Joy Right", never a whole axis
  // The stick goes back to the centre first, so that the button is the one control away from rest.
  SetJoy(0, 0, 0, 0);
  BindingCurrentDevices()->joy.button[2] = 1;
  EXPECT_TRUE(BindingDetect(&got));
  EXPECT_EQ(got.type, BINDING_JOY_BUTTON);
  EXPECT_EQ(got.code, 2);
  BindingCurrentDevices()->joy.button[2] = 0;
}

TEST(PlayerInput, FilteringTable) {
  ztest::KernelScope k;
  DriverReset();
  BindingDevices* d = BindingCurrentDevices();
  *d = BindingDevices{};
  // Digital steering on two buttons.
  *DriverGetBinding(DRIVER_STEER_LEFT) = B(BINDING_JOY_BUTTON, 0);
  *DriverGetBinding(DRIVER_STEER_RIGHT) = B(BINDING_JOY_BUTTON, 1);
  d->joy.button[0] = 1;
  DriverFilter(0.1f);
  EXPECT_NEAR(DriverGetSteer(0), -0.5f, 1e-5f);  // from 0 the return step does nothing; the move adds -0.5
  // Both rates act in every step: 0.025 back and 0.05 out, a net 0.025, so ten steps go from -0.5
  // to -0.75.
  for (int i = 0; i < 10; i++) DriverFilter(0.01f);
  EXPECT_NEAR(DriverGetSteer(0), -0.75f, 1e-5f);  // held: returns 2.5/s, moves 5/s
  d->joy.button[0] = 0;
  DriverFilter(0.2f);
  EXPECT_NEAR(DriverGetSteer(0), -0.25f, 1e-5f);  // released: back at 2.5/s
  // Twenty steps could return 0.5, twice the 0.25 that is left, so a missing stop would show as
  // steering to the right.
  for (int i = 0; i < 20; i++) DriverFilter(0.01f);
  EXPECT_NEAR(DriverGetSteer(0), 0.0f, 1e-6f);  // and stops at the centre
  // Analog steering with sensitivity 0.5: a dead zone around the centre.
  *DriverGetBinding(DRIVER_STEER_LEFT) = B(BINDING_MOUSE_AXIS, 0);
  *DriverGetBinding(DRIVER_STEER_RIGHT) = B(BINDING_MOUSE_AXIS, 1);
  DriverGetSettings()->steer_sensitivity = 0.5f;
  // The wanted values lie on a line of slope 1.5 starting at 1/3: 0.3 is inside the dead zone, 0.5
  // gives (0.5 - 1/3) x 1.5 = 0.25, and full deflection still gives 1.
  struct {
    float raw, want;
  } steer[] = {{0.3f, 0.0f}, {1.0f, 1.0f}, {0.5f, 0.25f}, {-0.5f, -0.25f}};
  for (auto& c : steer) {
    d->mx = c.raw;
    // One 10 ms step reaches the wanted value, even from 0 to 1: analog steering isn't held to the
    // 5/s of the buttons.
    DriverFilter(0.01f);
    EXPECT_NEAR(DriverGetSteer(0), c.want, 1e-6f) << c.raw;
  }
  // Speed-sensitive steering and the non-linear map.
  DriverSetInputs(1, 0, 0, 0, 0);
  // The argument is the speed, applied when the steering is read: the same stored input gives full
  // lock at 10 and half at 50.
  EXPECT_NEAR(DriverGetSteer(10), 1.0f, 1e-6f);
  EXPECT_NEAR(DriverGetSteer(50), 0.5f, 1e-5f);
  DriverSetInputs(0.5f, 0, 0, 0, 0);
  DriverGetSettings()->nonlinear_steering = true;
  // Speed 0 keeps the speed reduction out of this, so 0.5 becoming 0.25 is the map's work alone.
  EXPECT_NEAR(DriverGetSteer(0), 0.25f, 1e-6f);
  DriverGetSettings()->nonlinear_steering = false;
  // Analog throttle: value x range + sensitivity - 1.
  *DriverGetBinding(DRIVER_THROTTLE) = B(BINDING_JOY_AXIS, 3);
  DriverGetSettings()->throttle_sensitivity = 0.5f;
  // Binding code 3 is the positive half of axis[1], not axis[3]. With 0.4 x range + 0.5 - 1 the
  // sum is negative for any range below 1.25, and the throttle has to read 0, not less.
  d->joy.axis[1] = 0.4f;
  DriverFilter(0.001f);
  EXPECT_FLOAT_EQ(DriverGetThrottle(), 0.0f);
  // Clutch engagement from the pedal.
  DriverSetInputs(0, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(DriverGetClutch(), 1.0f);
  // The clutch is fully released at 11/12 of the pedal's travel, before its end.
  DriverSetInputs(0, 0, 0, 0, 11.0f / 12.0f);
  EXPECT_NEAR(DriverGetClutch(), 0.0f, 1e-6f);
  // Gears: one press moves one gear, bounded by the count and reverse.
  *DriverGetBinding(DRIVER_UPSHIFT) = B(BINDING_JOY_BUTTON, 5);
  *DriverGetBinding(DRIVER_DOWNSHIFT) = B(BINDING_JOY_BUTTON, 6);
  DriverSetGearCount(3);
  DriverSetGear(0);
  d->joy.button[5] = 1;
  // Held for twenty steps, the button still counts as one press.
  for (int i = 0; i < 20; i++) DriverFilter(0.01f);
  EXPECT_EQ(DriverGetGear(), 1);
  // The button is still down from above, so each round lets go before pressing again. Six more
  // presses from gear 1 would reach 7; the count of 3 stops them.
  for (int p = 0; p < 6; p++) {
    d->joy.button[5] = 0;
    DriverFilter(0.01f);
    d->joy.button[5] = 1;
    DriverFilter(0.01f);
  }
  EXPECT_EQ(DriverGetGear(), 3);
  d->joy.button[5] = 0;
  // Four presses go from 3 to -1, and the other four must not go below reverse.
  for (int p = 0; p < 8; p++) {
    d->joy.button[6] = 1;
    DriverFilter(0.01f);
    d->joy.button[6] = 0;
    DriverFilter(0.01f);
  }
  EXPECT_EQ(DriverGetGear(), -1);
}
