// POSIX file-system helpers behind the file module: case-insensitive name
// lookup and small path utilities.
#pragma once

#include <cstddef>

// Finds the file a host path names, matching each component without regard
// to case when the exact name does not exist (the exact name always wins;
// among several case-insensitive matches the first in byte order is taken).
// Components that do not exist are kept as given, so the result can be used
// to create the file. Returns false only when `out` is too small.
bool FsResolve(const char* path, char* out, size_t outlen);

// True when the host path names an existing folder.
bool FsIsDir(const char* path);

// Case-insensitive wildcard match ('*', '?'); a pattern ending in ".*" also
// matches a name without any dot, as on the original platform.
bool FsMatch(const char* pattern, const char* name);
