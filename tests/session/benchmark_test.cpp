// The benchmark start mode in this process: its race of one computer car
// runs with the physics free-running, past the car's first laps, until
// Escape ends it and the post-race step is reached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/shell.h"
#include "kernel_fixture.h"
#include "physics/carmgr.h"
#include "physics/physics.h"
#include "race/session.h"
#include "race/shellstate.h"
#include "useful/joy.h"
#include "useful/key.h"
#include "useful/mouse.h"
#include "useful/node.h"
#include "useful/random.h"
#include "useful/resource.h"
#include "useful/scan.h"
#include "useful/win.h"

namespace {

constexpr int kLapsToWatch = 3;  // the car is on its third lap: two were completed
int g_lap_seen = 0;
bool g_escaped = false;
int g_post_race = 0;
int g_lap_at_end = 0;

int Lap0() {
  const CarMgrInfo* info = CarMgrHasCar(0) ? CarMgrGetInfo(0) : nullptr;
  int32_t lap = 0;
  if (info) memcpy(&lap, info->car_status, 4);
  return lap;
}

TEST(BenchmarkStart, TheComputerCarsRaceRunsToItsResults) {
  ztest::KernelOptions o;
  o.bg = true;
  o.mem = true;
  o.except = true;
  auto kernel = std::make_unique<ztest::KernelScope>(o);
  WinBegin();
  KeyBegin();
  ScanBegin();
  MouseBegin();
  JoyBegin();
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(ZORVO_DATA_DIR), 0);
  RandomBegin();
  RandomSeed(1802, 9373);
  NodeBegin(4096);
  ASSERT_TRUE(ResourceBegin(".", kernel->root().c_str()));
  ShellStateReset();
  AppInstallServices();
  RaceHooks wired = RaceGetHooks();
  RaceHooks h = wired;
  // Called every pass of the frame loop: Escape once the car has done its laps.
  h.MultiCheckConnection = [] {
    g_lap_seen = std::max(g_lap_seen, Lap0());
    if (g_lap_seen >= kLapsToWatch && !g_escaped) {
      g_escaped = true;
      KeyPostChar(27, 0x01);
    }
  };
  h.PostRaceScreen = [](WorldData*) {
    g_post_race++;
    g_lap_at_end = Lap0();
  };
  RaceSetHooks(h);
  PhysicsSetSyncMode(PHYSICS_SYNC_FAST);
  SetStartMode(START_BENCHMARK);
  RunBenchmarkRace();
  PhysicsSetSyncMode(PHYSICS_SYNC_NORMAL);
  RaceSetHooks(wired);
  std::string log = kernel->LogText();
  EXPECT_TRUE(g_escaped) << log;
  EXPECT_EQ(g_post_race, 1);
  EXPECT_GE(g_lap_at_end, kLapsToWatch);
  EXPECT_NE(log.find("GhostBegin: how bizarre, no player car."), std::string::npos);
  EXPECT_NE(log.find("Race ended"), std::string::npos) << log;
  ResourceEnd();
  NodeEnd();
  RandomEnd();
  EXPECT_EQ(chdir(cwd), 0);
  JoyEnd();
  MouseEnd();
  ScanEnd();
  KeyEnd();
  WinEnd();
  kernel.reset();
}

}  // namespace
