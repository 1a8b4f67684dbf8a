// Test doubles for the services the physics and the sound code call in the
// libraries above them, installed the way the game installs the real ones.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/physics_api.h"
#include "race/racesetup.h"
#include "race/referee.h"
#include "sound/soundworld.h"
#include "useful/win.h"

namespace ztest {

// A referee whose four required operations do nothing.
struct TestDeity : Deity {
  TestDeity() : Deity(GameOptions()) {}
  explicit TestDeity(const GameOptions& o) : Deity(o) {}
  void AddLocalCar(int, PhobRoot*) override {}
  void AddNetCar(int, PhobRoot*) override {}
  void AddCheckpoint(CheckPoint*) override {}
  void UpdateCar(int, PhobRoot*) override {}
};

typedef Deity* (*TestDeityMaker)(const GameOptions* options);

// The doubles: a factory making the chosen referee (a TestDeity by default)
// with the race options a test sets, the AI's own per-car table, no network
// game, developer switches off, car name "zorvo" (index 0), and (when none is
// installed) a sound world without a focus or player car. The choices below
// stay as they were set.
PhysServices TestPhysServices();
void InstallTestServices();
// Installs a table (the doubles with some entries replaced).
void InstallPhysServices(const PhysServices& s);

void SetTestReferee(TestDeityMaker maker);  // null: TestDeity
void SetTestGameOptions(const GameOptions& options);
const GameOptions& TestGameOptions();
void SetTestHornBall(bool on);
// The developer switch that makes every ground road.
void SetTestPaveTheWorld(bool on);
void SetTestSoundWorld(int (*focus)(), int (*player)());

// While recording, every double appends its service's name (thread-safe).
void RecordServiceCalls(bool on);
std::vector<std::string> ServiceCalls();
int ServiceCallCount(const std::string& name);

// Race set-up without the AI: no splash, a zero setup for every computer
// car, drivers "AI <slot>", the player last, each slot its own driver and
// every race one the computer cars can run.
RaceSetupServices TestRaceSetupServices();
// Referees that play no sound, send nothing, keep no ghost laps and are
// never paused.
RefereeHooks TestRefereeHooks();
// A window whose activation changes call nothing further.
WinActivationHooks TestActivationHooks();

// Installs the doubles before a program's first test, with the sound
// world's answers of that program (null: no car).
void InstallTestServicesWith(int (*focus)(), int (*player)());

}  // namespace ztest

// One line in a test program installs them for all its tests:
//   ZTEST_INSTALL_SERVICES(focus_fn, player_fn);
#define ZTEST_INSTALL_SERVICES(focus, player)                                                                   \
  namespace {                                                                                                   \
  struct ZtestServicesEnv : ::testing::Environment {                                                            \
    void SetUp() override { ::ztest::InstallTestServicesWith(focus, player); }                                  \
  };                                                                                                            \
  ::testing::Environment* const ztest_services_env = ::testing::AddGlobalTestEnvironment(new ZtestServicesEnv); \
  }
