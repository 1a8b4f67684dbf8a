// The import tables the game fills at begin: a table with an entry left
// empty stops the game naming the table and the entry, whichever library's
// table it is.
#include <gtest/gtest.h>

#include "tests/kernel/death.h"
#include "frontend/frontend_api.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "race/racesetup_local.h"
#include "sound/sound_api.h"
#include "useful/imports.h"
#include "useful/kernel.h"

namespace {

void Nothing() {}
int None() { return -1; }

}  // namespace

TEST(Imports, TheFirstEntryNotGivenIsNamed) {
  struct Table {
    void (*a)();
    void (*b)();
    void (*c)();
  };
  Table t{Nothing, nullptr, nullptr};
  EXPECT_STREQ(ImportFirstMissing({IMPORT_ENTRY(t, a), IMPORT_ENTRY(t, b), IMPORT_ENTRY(t, c)}), "b");
  t.b = t.c = Nothing;
  EXPECT_EQ(ImportFirstMissing({IMPORT_ENTRY(t, a), IMPORT_ENTRY(t, b), IMPORT_ENTRY(t, c)}), nullptr);
}

TEST(Imports, EveryLibrarysTableStopsTheGameNamingItsEmptyEntry) {
  ztest::KernelScope k;
  SoundWorldServices sound{None, nullptr};
  EXPECT_FATAL_LOGGED(k, SoundSetWorld(sound), "Panic : SoundWorldServices: WorldGetPlayerCar is not set");
  EXPECT_FATAL_LOGGED(k, PhysSetServices(PhysServices{}), "Panic : PhysServices: DeityFactory is not set");
  RaceImports race{};
  race.session.DashBegin = Nothing;
  EXPECT_FATAL_LOGGED(k, RaceSetImports(race), "Panic : RaceHooks: DashEnd is not set");
  EXPECT_FATAL_LOGGED(k, RaceSetupSetServices(RaceSetupServices{}), "Panic : RaceSetupServices: SplashLoading is not set");
  FrontServices front{};
  EXPECT_FATAL_LOGGED(k, FrontSetServices(front), "Panic : FrontServices: PaintKitMenu is not set");
  FrontServices rowless{[](const char*, int) {}, [](const char*, const char*, void*, const char*) { return false; },
                        [] { return false; }, [](WorldData*) {}, [](WorldData*, RaceResults*, RaceEndStep) {}};
  EXPECT_FATAL_LOGGED(k, FrontSetServices(rowless), "Panic : PostRaceSource: RaceRow is not set");
  EXPECT_FATAL_LOGGED(k, gxSetImports(GraphicsImports{[] { return false; }, nullptr}),
                      "Panic : GraphicsImports: FlipOverlayDraw is not set");
  WinEntryPoints entry{};
  entry.GameRun = Nothing;
  EXPECT_FATAL_LOGGED(k, WinSetEntryPoints(entry), "Panic : WinEntryPoints: ParseCommandLine is not set");
}
