// The track loader.
#include "race/trackload.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "physics/physics_api.h"
#include "race/graf.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strcase.h"

namespace {

// Loads a track in two stages and remembers whether one is in use. TrackSetLoad validates the
// name, loads the resource set and parses its graphics tree once as a trial; TrackBegin then
// builds the tree that is drawn, along with the ground trees. The single TrackState holds the
// begun flag and the sky heights, which stay readable after TrackEnd.
struct TrackState {
  bool begun = false;
  float sky_bottom = -25.0f;
  float sky_top = 200.0f;
};

TrackState& T() {
  static TrackState s;
  return s;
}

bool SetName(const char* track, char* out, size_t n) {
  if (!TrackNameIsValid(track)) {
    LogReport("Not a track name: \"%.*s\"", LOG_CLIP, track ? track : "");
    return false;
  }
  // The callers' buffers hold 16 bytes; the longest result, 8 characters plus ".trk" and the
  // terminator, takes 13.
  snprintf(out, n, "%s.trk", track);
  return true;
}

}  // namespace

bool TrackNameIsValid(const char* track) {
  if (!track) return false;
  // Looks at 9 bytes at most, so a long string is not scanned to its end; a result of 9 means too
  // long.
  size_t n = strnlen(track, TRACK_NAME_MAX + 1);
  if (n == 0 || n > (size_t)TRACK_NAME_MAX) return false;
  for (size_t i = 0; i < n; i++)
    if (!(isalnum((unsigned char)track[i]) || track[i] == '_')) return false;
  return true;
}

bool TrackSetLoad(const char* track) {
  char set[TRACK_NAME_MAX + 8];
  if (!SetName(track, set, sizeof set)) return false;
  if (!ResourceSetTryLoad(set)) {
    LogReport("Can't load the track set \"%s\"", set);
    return false;
  }
  // The graphics tree is read whole before the race: a model value that
  // could not be drawn refuses the track here, not in the middle of loading.
  std::string where = std::string(set) + "/track.grf", why;
  int version = 0, size = 0;
  const void* grf = ResourceGetQuietBasic(where.c_str(), GRAF_TYPE, &version, &size);
  if (!grf) return true;  // the race's own check says it is missing
  // A throwaway tree for the check; TrackBegin loads its own.
  GrafTree tree;
  bool ok = GrafParse(grf, (size_t)size, version, &tree, &why);
  ResourceForget(grf);
  if (ok) return true;
  LogReport("Can't load the track set \"%s\": track.grf: %.*s", set, LOG_CLIP, why.c_str());
  // Gives back the reference taken above, so a refused track leaves nothing for the caller to
  // unload.
  ResourceSetUnload(set);
  return false;
}

void TrackSetUnload(const char* track) {
  char set[TRACK_NAME_MAX + 8];
  if (SetName(track, set, sizeof set)) ResourceSetUnload(set);
}

bool TrackBegin(const char* track) {
  TrackState& t = T();
  ASSERT(!t.begun);
  // Set before loading, so the heights change even when the graphics tree then fails.
  t.sky_bottom = TrackSkyBottomFor(track);
  t.sky_top = 200.0f;
  GrafSetDistanceBias(2.0f);
  if (!GrafLoad("track.grf")) {
    LogReport("Track %.*s has no graphics tree it can draw", LOG_CLIP, track ? track : "");
    return false;
  }
  TerrainLoadTrees("track.bsp", "track.bpp");
  // Set last, so TrackEnd and ViewDrawScene treat a failed begin as no track.
  t.begun = true;
  return true;
}

void TrackEnd() {
  TrackState& t = T();
  if (!t.begun) return;
  TerrainFreeTrees();
  GrafFree();
  t.begun = false;
}

// The match ignores case, and null gets the common height of -25.
float TrackSkyBottomFor(const char* track) {
  if (track && StrCaseCmp(track, "nfield") == 0) return -75.0f;
  if (track && StrCaseCmp(track, "heaven") == 0) return -40.0f;
  return -25.0f;
}

bool TrackIsBegun() { return T().begun; }
void TrackDraw() { GrafDraw(); }
float TrackSkyBottom() { return T().sky_bottom; }
float TrackSkyTop() { return T().sky_top; }
