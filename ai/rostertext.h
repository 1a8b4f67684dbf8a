// The roster's text source (data/ai/roster.txt): "level <name>" lines, each
// followed by "driver <name> <field> <value> ..." lines. The data builder
// makes "aidriver.adr" from it; tests make small rosters with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/drivers.h"

struct AIRosterText {
  AIRoster roster;
  std::vector<std::string> names[AI_STRENGTH_COUNT];  // display names by level
};

// False with "line N: why" for an unknown level or field, a level out of
// order or given twice, more than 16 drivers at a level, a level without
// drivers, a name longer than 12 characters, a value that is not a number
// or out of its range.
bool AIRosterFromText(std::string_view text, AIRosterText* out, std::string* err);
