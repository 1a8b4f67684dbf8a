// The game's own wiring: a physics tick of a player car runs the real input
// step, the real referee and the AI's car table, not do-nothing defaults.
#include "ai/ai_api.h"
#include "app/shell.h"
#include "car_world.h"
#include "physics/bind_local.h"
#include "physics/input_local.h"
#include "physics/phys_hooks.h"
#include "physics/phys_vec_local.h"
#include "physics/physics_api.h"
#include "physics/physics_local.h"
#include "useful/joy.h"
#include "useful/mouse.h"

using namespace cartest;

namespace {

GameOptions g_race_options;
const GameOptions* RaceOptions() { return &g_race_options; }

}  // namespace

TEST(Wiring, PhysicsTickReachesTheRealInputRefereeAndAI) {
  {
    CarWorld w;
    // The input step reads the mouse and the joystick (none here).
    MouseBegin();
    JoyBegin();
    AppInstallServices();
    // No race world is begun here: the race options come from the test.
    // Every other entry stays as the game installs it.
    PhysServices s = PhysGetServices();
    g_race_options = GameOptions();
    g_race_options.event_type = EV_RACE;
    s.WorldGameOptions = RaceOptions;
    PhysSetServices(s);

    *DriverGetBinding(DRIVER_STEER_LEFT) = ControlBinding{BINDING_JOY_BUTTON, 0};
    *DriverGetBinding(DRIVER_STEER_RIGHT) = ControlBinding{BINDING_JOY_BUTTON, 1};
    BindingDevices* dev = BindingCurrentDevices();
    *dev = BindingDevices{};

    w.Begin({PlayerRecord("zorvo", P(0, 0.5f, 0))});
    Car* car = w.GetCar();
    ASSERT_NE(car, nullptr);
    // The referee is the one the race registered for the event type.
    Deity* d = DeityCurrent();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dynamic_cast<ztest::TestDeity*>(d), nullptr) << "a test referee, not the game's";
    // The AI keeps the player car in its table.
    EXPECT_EQ(AIGetCarObject(0), FindCar(0));

    // Steering held left for a second of frames: the input step filters it
    // and the car's control follows on the physics tick.
    dev->joy.button[0] = 1;
    for (int i = 0; i < 60; i++) {
      DriverUpdate(PHYS_TICK_S);
      w.Tick();
    }
    EXPECT_LT(DriverGetSteer(0), -0.5f) << "the input step did not filter the held button";
    EXPECT_LT(car->steer, -0.1f) << "the car did not take the steering";
    dev->joy.button[0] = 0;
    JoyEnd();
    MouseEnd();
  }
  EXPECT_EQ(AIGetCarObject(0), nullptr) << "the car left the AI's table when the race ended";
  ztest::InstallTestServicesWith(PhysicsGetFocusCar, nullptr);
}
