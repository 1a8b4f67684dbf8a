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
#include "race/referee_local.h"
#include "sound/sound_api.h"
#include "useful/imports.h"
#include "useful/kernel.h"
#include "useful/win.h"
#include "test_services.h"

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

// The test double's table with one entry emptied, installed.
template <typename Table, typename Entry>
void InstallWithout(Table table, Entry Table::*entry, void (*install)(const Table&)) {
  table.*entry = nullptr;
  install(table);
}

TEST(Imports, EveryEntryOfTheRefereesTheSetUpsAndTheWindowsTablesIsRequired) {
  ztest::KernelScope k;
  struct Case {
    const char* text;
    void (*install)();
  };
  const Case cases[] = {
      {"RefereeHooks: PlaySound",
       [] { InstallWithout(ztest::TestRefereeHooks(), &RefereeHooks::PlaySound, RefereeSetHooks); }},
      {"RefereeHooks: SendMessage",
       [] { InstallWithout(ztest::TestRefereeHooks(), &RefereeHooks::SendMessage, RefereeSetHooks); }},
      {"RefereeHooks: GhostLap",
       [] { InstallWithout(ztest::TestRefereeHooks(), &RefereeHooks::GhostLap, RefereeSetHooks); }},
      {"RefereeHooks: IsPaused",
       [] { InstallWithout(ztest::TestRefereeHooks(), &RefereeHooks::IsPaused, RefereeSetHooks); }},
      {"RaceSetupServices: AICanRace",
       [] { InstallWithout(ztest::TestRaceSetupServices(), &RaceSetupServices::AICanRace, RaceSetupSetServices); }},
      {"WinActivationHooks: on_deactivate",
       [] { InstallWithout(ztest::TestActivationHooks(), &WinActivationHooks::on_deactivate, WinSetActivationHooks); }},
      {"WinActivationHooks: on_resume",
       [] { InstallWithout(ztest::TestActivationHooks(), &WinActivationHooks::on_resume, WinSetActivationHooks); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FATAL_LOGGED(k, c.install(), std::string("Panic : ") + c.text + " is not set");
  }
}

// A referee that starts its lights before its table was installed stops the
// game instead of staying silent.
TEST(Imports, ARefereeNeedsItsTableBeforeUse) {
  ztest::KernelScope k;
  EXPECT_FATAL_LOGGED(k, RefereePlay("go.sfx"), "Panic : Referee used without its hooks");
}
