// The race session's hook table.
#include "race/overlays_local.h"
#include "race/race_api.h"
#include "race/racesetup_local.h"
#include "race/referee_local.h"
#include "race/session.h"
#include "race/session_local.h"
#include "useful/imports.h"
#include "useful/log.h"

namespace {

// Holds one process-wide copy of the session's hook table and hands it out by reference.
// RaceSetImports passes on the three parts of an import set, and its session part goes through
// RaceSetHooks, which checks the entries, copies the table and then marks it installed.
// RaceGetHooks stops the game when it is called before that, so installation has to come before
// the first use of a hook.
struct HooksState {
  RaceHooks hooks{};
  bool installed = false;
};

// The state is built on the first call, so code that runs during static initialisation can reach
// it without depending on the order in which source files are initialised.
HooksState& S() {
  static HooksState s;
  return s;
}

}  // namespace

void RaceSetHooks(const RaceHooks& hooks) {
  // The list names the fields by hand. A field added to RaceHooks must be added here too, or a
  // null entry would be copied unnoticed and only show when the session calls it.
  ImportCheck("RaceHooks", {IMPORT_ENTRY(hooks, DashBegin),
                            IMPORT_ENTRY(hooks, DashEnd),
                            IMPORT_ENTRY(hooks, DashForceRedraw),
                            IMPORT_ENTRY(hooks, DashPreDraw),
                            IMPORT_ENTRY(hooks, DashOverlay),
                            IMPORT_ENTRY(hooks, DashPerFrame),
                            IMPORT_ENTRY(hooks, CountdownBegin),
                            IMPORT_ENTRY(hooks, CountdownEnd),
                            IMPORT_ENTRY(hooks, CountdownDraw),
                            IMPORT_ENTRY(hooks, EscapeBegin),
                            IMPORT_ENTRY(hooks, EscapeEnd),
                            IMPORT_ENTRY(hooks, EscapeMenuIsOpen),
                            IMPORT_ENTRY(hooks, EscapeMenuOpen),
                            IMPORT_ENTRY(hooks, EscapeMenuKey),
                            IMPORT_ENTRY(hooks, EscapeMenuMouse),
                            IMPORT_ENTRY(hooks, EscapeMenuDraw),
                            IMPORT_ENTRY(hooks, SplashWait),
                            IMPORT_ENTRY(hooks, RecordBegin),
                            IMPORT_ENTRY(hooks, RecordEnd),
                            IMPORT_ENTRY(hooks, RecordRaceEnd),
                            IMPORT_ENTRY(hooks, RecordGetRace),
                            IMPORT_ENTRY(hooks, GhostBegin),
                            IMPORT_ENTRY(hooks, GhostEnd),
                            IMPORT_ENTRY(hooks, GhostSave),
                            IMPORT_ENTRY(hooks, PostRaceScreen),
                            IMPORT_ENTRY(hooks, AIBegin),
                            IMPORT_ENTRY(hooks, AIEnd),
                            IMPORT_ENTRY(hooks, AIIsLearning),
                            IMPORT_ENTRY(hooks, AINoteTakingLoop),
                            IMPORT_ENTRY(hooks, AIFrameUpdate),
                            IMPORT_ENTRY(hooks, AIAdjustCarData),
                            IMPORT_ENTRY(hooks, MultiNetActive),
                            IMPORT_ENTRY(hooks, MultiIsServer),
                            IMPORT_ENTRY(hooks, MultiRaceStarted),
                            IMPORT_ENTRY(hooks, MultiRaceEnded),
                            IMPORT_ENTRY(hooks, MultiRaceCleanup),
                            IMPORT_ENTRY(hooks, MultiCheckConnection),
                            IMPORT_ENTRY(hooks, MultiRequestRaceEnd),
                            IMPORT_ENTRY(hooks, MultiRequestRestart)});
  // The check comes before the copy, so a table with an empty entry does not replace the one in
  // use.
  S().hooks = hooks;
  S().installed = true;
}

// The reference points at the stored table itself, so a later RaceSetHooks changes what a holder
// of it sees.
const RaceHooks& RaceGetHooks() {
  if (!S().installed) LogPanic("Race hooks were not installed");
  return S().hooks;
}

// Lets a caller ask first, where RaceGetHooks would panic.
bool RaceHooksInstalled() { return S().installed; }

void RaceSetImports(const RaceImports& imports) {
  RaceSetHooks(imports.session);
  RefereeSetHooks(imports.referee);
  RaceSetupSetServices(imports.setup);
}
