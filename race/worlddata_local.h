// The paint field of a car entry and the race setup record's checks.
#pragma once

#include "race/worlddata.h"

inline bool CarEntryIsCustomPaint(int32_t paint) { return paint < 0; }
inline int CarEntryPaintSlot(int32_t paint) { return -1 - paint; }

// ---------------------------------------------------------------- validation
// The record from n outside bytes (exactly WORLDDATA_SIZE), validated.
bool WorldDataFromBytes(const void* data, size_t n, WorldData* out, std::string* why);
