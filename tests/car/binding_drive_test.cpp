// A binding learned from the player's device drives the car: detection reads
// the platform's virtual joystick as the controls page does, the binding is
// stored as the page stores it, and the input step reads the same device in
// a race.
#include "car_world.h"
#include "physics/bind.h"
#include "physics/phys_vec_local.h"
#include "platform/virtual_input.h"
#include "useful/joy.h"
#include "useful/mouse.h"
#include "useful/options.h"

using namespace cartest;

namespace {

// What the controls page does while it listens: the rest state, the device
// moving, a poll, then detection.
ControlBinding Learn(void (*move)()) {
  BindingCaptureRest();
  move();
  BindingPollDevices(true);
  ControlBinding b{};
  EXPECT_TRUE(BindingDetect(&b));
  return b;
}

}  // namespace

TEST(LearnedBinding, DrivesTheCarInARace) {
  ASSERT_GE(PlatVirtualJoyAttach("Test Wheel"), 0);
  {
    CarWorld w;
    MouseBegin();
    JoyBegin();
    ASSERT_TRUE(JoyIsPresent());

    // Throttle on the third button, steering left on the hat, learned and
    // stored under the options' names.
    ControlBinding throttle = Learn([] { PlatVirtualJoyButton(2, true); });
    EXPECT_EQ(throttle.type, BINDING_JOY_BUTTON);
    PlatVirtualJoyButton(2, false);
    ControlBinding left = Learn([] { PlatVirtualJoyPov(27000); });
    EXPECT_EQ(left.type, BINDING_JOY_POV);
    PlatVirtualJoyPov(0xFFFF);
    BindingWrite(throttle, "throttle");
    BindingWrite(left, "steer_left");
    OptSetString("CONTROL", "steer_right", "Key_RIGHT");
    DriverLoadOptions();

    w.Begin({PlayerRecord("zorvo", P(0, 0.5f, 0))});
    Car* car = w.GetCar();
    ASSERT_NE(car, nullptr);
    for (int i = 0; i < 60; i++) {  // a second standing: nothing pressed
      DriverUpdate(PHYS_TICK_S);
      w.Tick();
    }
    EXPECT_LT(car->throttle, 0.05f);
    EXPECT_LT(car->Speed(), 0.5f);
    PlatVirtualJoyButton(2, true);
    PlatVirtualJoyPov(27000);
    for (int i = 0; i < 190; i++) {  // three seconds held
      DriverUpdate(PHYS_TICK_S);
      w.Tick();
    }
    EXPECT_GT(car->throttle, 0.5f) << "the learned throttle did not reach the car";
    EXPECT_LT(car->steer, -0.1f) << "the learned steering did not reach the car";
    EXPECT_GT(car->Speed(), 3.0f) << "the car did not drive off";
    PlatVirtualJoyButton(2, false);
    PlatVirtualJoyPov(0xFFFF);
    JoyEnd();
    MouseEnd();
  }
  PlatVirtualJoyDetach();
}
