// Race-network hooks for tests, benchmarks and fuzz targets: the player
// "Racer", the car "zorvo" known, a zero setup with a 0.5 steering lock, no
// horn ball and four tracks. A caller swaps single entries as it needs.
#pragma once

#include <cstdio>
#include <cstring>

#include "multi/raceproto.h"
#include "race/worlddata.h"

namespace fakenet {

inline void RacerName(char* out, int size) { snprintf(out, size, "Racer"); }
inline bool ZorvoKnown(const char* car) { return strcmp(car, "zorvo") == 0; }
inline bool ZorvoOrCobraKnown(const char* car) { return ZorvoKnown(car) || strcmp(car, "cobra") == 0; }
inline void GenericSetup(unsigned char* s) {
  memset(s, 0, CARENTRY_SETUP_SIZE);
  float lock = 0.5f;
  memcpy(s + 136, &lock, 4);
}
inline bool LoadGenericSetup(unsigned char* s, const char*, int) {
  GenericSetup(s);
  return true;
}
inline bool NoHorn() { return false; }
inline int FourTracks() { return 4; }

inline RaceNetHooks TestRaceNetHooks() {
  return RaceNetHooks{RacerName, ZorvoKnown, LoadGenericSetup, GenericSetup, NoHorn, FourTracks};
}

}  // namespace fakenet
