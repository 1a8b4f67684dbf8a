// The race world's public face: what other folders may use. Each module of
// the race appends its own header here.
#pragma once

#include "race/dash.h"
#include "race/deity.h"
#include "race/ghost.h"
#include "race/overlays.h"
#include "race/racesetup.h"
#include "race/records.h"
#include "race/referee.h"
#include "race/replay.h"
#include "race/session.h"
#include "race/worlddata.h"

// Everything the race needs of the libraries above it, in one table that the
// game installs at begin: the session's hooks, the referee's and the race
// set-up's. Every entry must be given.
struct RaceImports {
  RaceHooks session;
  RefereeHooks referee;
  RaceSetupServices setup;
};
void RaceSetImports(const RaceImports& imports);

// The rest of what other folders may use: headers that may themselves include
// this one, so they come after its own declarations.
#include "race/devvars.h"
#include "race/objlist.h"
#include "race/racelists.h"
#include "race/raceres.h"
#include "race/shellstate.h"
#include "race/world.h"
#include "race/world_parts.h"
