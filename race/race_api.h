// The race world's public face: what other folders may use. Each module of
// the race appends its own header here.
#pragma once

#include "race/deity.h"
#include "race/worlddata.h"
#include "race/records.h"
#include "race/referee.h"
#include "race/overlays.h"
#include "race/dash.h"
#include "race/ghost.h"
#include "race/replay.h"
