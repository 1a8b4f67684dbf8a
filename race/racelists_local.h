// The camera names and the checks of the track table and the car list.
#pragma once

#include "race/racelists.h"

// ---------------------------------------------------------------- names
const char* GetCameraName(int n);  // camera types 0..11

// ---------------------------------------------------------------- lists

// The track table's rule: at least the name, title and description
// columns, and every name a plain file name of 1..31 characters. False with
// the reason.
bool TrackTableCheck(const StringTable* table, std::string* why);

// The car list's rule for one file name: its base name (after the last '\'
// or '/', cut at the first '.') into out; false when it has no '.' or the
// base name is empty or longer than 31 characters.
bool RaceListsCarBaseName(const char* file_name, char* out, size_t out_size);
