// Keeping a damaged user file before the game writes over it, and telling
// a damaged one from a missing one.
#pragma once

#include <string>

// Copies the user file at path to "<path>.bad" (replacing an older copy);
// false when the copy could not be made. bad_path, when given, gets the
// copy's path.
bool FileKeepBad(const char* path, std::string* bad_path = nullptr);
// The name of the kept copy within its folder, as the player is told it.
std::string FileKeepBadName(const std::string& bad_path);
// True when something that is not a regular file stands at the path (a
// folder, a pipe, a device, a link loop): opening it fails, as for a missing
// file, but a user file there counts as damaged, not as missing.
bool FileIsInTheWay(const char* path);
