// The roster's text source (data/ai/roster.txt): "level <name>" lines, each
// followed by "driver <name> <field> <value> ..." lines. The data builder
// makes "aidriver.adr" from it; tests make small rosters with it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/drivers.h"
#include "ai/drivers_local.h"

struct AIRosterText {
  AIRoster roster;
  std::vector<std::string> names[AI_STRENGTH_COUNT];  // display names by level
};

// False with "line N: why" for an unknown level or field, a level out of
// order or given twice, more than 16 drivers at a level, a level without
// drivers, a name longer than 12 characters, a value that is not a number
// or out of its range.
bool AIRosterFromText(std::string_view text, AIRosterText* out, std::string* err);

// The per-track lap times (data/ai/laptimes.txt): "laps <level> <track>
// <forward|reversed> <time> ..." lines, one time in seconds for each driver
// of the level in roster order, into the drivers' per-track entries (AI
// track index: the track's number, plus 8 reversed). `track_number` gives a
// track's number (0..7), or -1 for a name it does not know. False with
// "line N: why" for an unknown level or track, a way that is neither, a
// count of times other than the level's drivers, a time that is not a
// number or outside 10 to 1000 s, or a track given twice.
bool AIRosterLapTimes(std::string_view text, const std::function<int(const std::string&)>& track_number,
                      AIRosterText* roster, std::string* err);
