// The import tables the game fills at begin: a table with an entry left
// empty stops the game naming the table and the entry, whichever library's
// table it is.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend_api.h"
#include "frontend/raceflow_local.h"
#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "race/racesetup_local.h"
#include "race/referee_local.h"
#include "sound/sound_api.h"
#include "test_services.h"
#include "tests/kernel/death.h"
#include "useful/imports.h"
#include "useful/kernel.h"
#include "useful/win.h"

namespace {

// Checks how import tables, structs of pointers handed to a library at start, are refused when an
// entry is null. The first test runs the search for the first empty entry on a local table. The
// later ones pass incomplete tables to the libraries' own install functions and compare the whole
// panic text, table name and entry name included. InstallWithout makes such a table from a
// complete test double, so one loop can empty each entry in turn.
void Nothing() {}
int None() { return -1; }

}  // namespace

TEST(Imports, TheFirstEntryNotGivenIsNamed) {
  struct Table {
    void (*a)();
    void (*b)();
    void (*c)();
  };
  // Both b and c are null, so the expected "b" shows that the order of the list decides which one
  // is reported.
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
  // The empty entry sits in the nested session table, so the panic names RaceHooks rather than
  // RaceImports. DashBegin is filled to move the report on to DashEnd.
  RaceImports race{};
  race.session.DashBegin = Nothing;
  EXPECT_FATAL_LOGGED(k, RaceSetImports(race), "Panic : RaceHooks: DashEnd is not set");
  EXPECT_FATAL_LOGGED(k, RaceSetupSetServices(RaceSetupServices{}),
                      "Panic : RaceSetupServices: SplashLoading is not set");
  FrontServices front{};
  EXPECT_FATAL_LOGGED(k, FrontSetServices(front), "Panic : FrontServices: PaintKitMenu is not set");
  // Values are given by place and stop before post_race, which is therefore null.
  FrontServices rowless{[](const char*, int) {}, [](const char*, const char*, void*, const char*) { return false; },
                        [] { return false; }, [](WorldData*) {}, [](WorldData*, RaceResults*, RaceEndStep) {}};
  EXPECT_FATAL_LOGGED(k, FrontSetServices(rowless), "Panic : FrontServices: post_race is not set");
  // post_race points to a table rather than a function: once it is set, the check goes on into
  // that table's own entries. no_rows must outlive the call, as rowless keeps only its address.
  PostRaceSource no_rows{};
  rowless.post_race = &no_rows;
  EXPECT_FATAL_LOGGED(k, FrontSetServices(rowless), "Panic : PostRaceSource: RaceRow is not set");
  EXPECT_FATAL_LOGGED(k, gxSetImports(GraphicsImports{[] { return false; }, nullptr}),
                      "Panic : GraphicsImports: FlipOverlayDraw is not set");
  WinEntryPoints entry{};
  entry.GameRun = Nothing;
  EXPECT_FATAL_LOGGED(k, WinSetEntryPoints(entry), "Panic : WinEntryPoints: ParseCommandLine is not set");
}

// The test double's table with its i-th entry emptied, installed (every
// entry of an import table is a function pointer).
template <typename Table>
void InstallWithout(Table table, size_t i, void (*install)(const Table&)) {
  using Entry = void (*)();
  static_assert(sizeof(Table) % sizeof(Entry) == 0);
  Entry entries[sizeof(Table) / sizeof(Entry)];
  // Copying the bytes out and back lets an entry be cleared by index, whatever its signature. i
  // must be below the entry count; the size check in the calling test ensures it.
  memcpy(entries, &table, sizeof table);
  entries[i] = nullptr;
  memcpy(&table, entries, sizeof table);
  install(table);
}

TEST(Imports, EveryEntryOfTheRefereesTheSetUpsAndTheWindowsTablesIsRequired) {
  ztest::KernelScope k;
  struct Case {
    const char* table;
    size_t size;
    std::vector<std::string> entries;  // every entry, in its order in the table
    void (*install_without)(size_t i);
  };
  const Case cases[] = {
      {"RefereeHooks",
       sizeof(RefereeHooks),
       {"PlaySound", "SendMessage", "GhostLap", "IsPaused"},
       [](size_t i) { InstallWithout(ztest::TestRefereeHooks(), i, RefereeSetHooks); }},
      {"RaceSetupServices",
       sizeof(RaceSetupServices),
       {"SplashLoading", "AISetStrength", "AILoadCarSetup", "AIGetDriverName", "AIGetCarForDriver", "AIGetDriverForCar",
        "AICanRace"},
       [](size_t i) { InstallWithout(ztest::TestRaceSetupServices(), i, RaceSetupSetServices); }},
      {"WinActivationHooks",
       sizeof(WinActivationHooks),
       {"on_deactivate", "on_resume"},
       [](size_t i) { InstallWithout(ztest::TestActivationHooks(), i, WinSetActivationHooks); }},
  };
  for (const Case& c : cases) {
    // Ties the list to the struct: with 8-byte pointers, four names need a 32-byte table. An entry
    // added to the struct but not listed here fails, and ASSERT leaves the test before any index
    // is used.
    ASSERT_EQ(c.entries.size() * sizeof(void (*)()), c.size) << c.table << ": an entry is not listed";
    for (size_t i = 0; i < c.entries.size(); i++) {
      std::string text = std::string("Panic : ") + c.table + ": " + c.entries[i] + " is not set";
      SCOPED_TRACE(text);
      EXPECT_FATAL_LOGGED(k, c.install_without(i), text);
    }
  }
}

// A referee that starts its lights before its table was installed stops the
// game instead of staying silent.
TEST(Imports, ARefereeNeedsItsTableBeforeUse) {
  ztest::KernelScope k;
  // No table is installed in this test, so the message speaks of the hooks as a whole and names no
  // entry.
  EXPECT_FATAL_LOGGED(k, RefereePlay("go.sfx"), "Panic : Referee used without its hooks");
}
