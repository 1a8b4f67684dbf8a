// Replay files: the race's setup record and the physics recording, checked
// field by field before anything is loaded, saved atomically.
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/racelists.h"
#include "race/raceres.h"
#include "race/racesetup.h"
#include "race/racesetup_local.h"
#include "race/replay_local.h"
#include "race/trackload.h"
#include "race/world.h"
#include "race/world_local.h"
#include "race/worlddata_local.h"
#include "useful/file.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/strcase.h"
#include "useful/telemetry.h"

namespace {

// The result is false in every case, so a check can store its reason and fail in one return
// statement. A null why drops the text.
bool Fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  return false;
}

// Closes the file on every way out of ReplayOpenFile, which has many early returns.
struct FileCloser {
  file_id f;
  ~FileCloser() {
    if (f != FILEID_INVALID) FileClose(&f);
  }
};

}  // namespace

ReplayState& RS() {
  static ReplayState s;
  return s;
}

bool ReplayIsLoaded() { return RS().loaded; }
bool ReplayIsInGame() { return RS().in_game; }
const WorldData& ReplayRecord() { return RS().data; }

bool ReplayCheckRecord(const WorldData& w, std::string* why) {
  std::string what;
  // The field checks come first because the lines below rely on the names and the car count.
  if (!WorldDataValidate(w, &what)) return Fail(why, what);
  int track = TrackNameIsValid(w.trackname) ? FindTrackNumber(w.trackname) : INVALID_TRACK_NUMBER;
  // A replay plays on the very track it names, not on one whose name it starts with.
  if (track == INVALID_TRACK_NUMBER || StrCaseCmp(GetTrackName(track), w.trackname) != 0)
    return Fail(why, std::string("unknown track \"") + w.trackname + "\"");
  if (w.num_cars() < 1) return Fail(why, "the race has no cars");
  for (int i = 0; i < w.num_cars(); i++)
    if (FindCarIndex(w.car(i).car_name) < 0)
      return Fail(why, "car " + std::to_string(i) + ": unknown car \"" + w.car(i).car_name + "\"");
  return true;
}

void ReplayCloseFile() {
  ReplayState& s = RS();
  // A replay opened from the post-race screen uses the race's own world, so it is not torn down
  // here.
  if (!s.loaded || s.in_game) return;
  PhysReplayEnd();
  WorldEndReplay();
  TelemetryEnd();
  // The sets go in the reverse order of loading, and s.data must still hold the record they were
  // loaded for.
  ResourceSetUnload(GetAIStrengthResourceSet(s.data.game_opts.ai_strength));
  RaceUnloadResources(&s.data);
  s.loaded = false;
}

ReplayLoadError ReplayOpenFile(const char* path, std::string* why) {
  ReplayState& s = RS();
  FileCloser fc{FileOpenRead(path)};
  if (fc.f == FILEID_INVALID) {
    Fail(why, std::string("can't open ") + path);
    return REPLAY_CANT_OPEN;
  }
  // Closing waits until the new file is open: a path that can't be opened leaves the earlier
  // replay loaded, while a bad record does not.
  ReplayCloseFile();
  unsigned char bytes[WORLDDATA_SIZE];
  // The read stops right behind the record, where PhysReplayLoad goes on with the same open file.
  if (FileSize(fc.f) < (unsigned)WORLDDATA_SIZE || !FileReadUser(fc.f, bytes, sizeof bytes)) {
    Fail(why, "shorter than a race record");
    return REPLAY_BAD_RECORD;
  }
  // A local copy, so s.data is not touched until the record has passed its checks and the sets are
  // loaded.
  WorldData wd;
  std::string what;
  if (!WorldDataFromBytes(bytes, sizeof bytes, &wd, &what) || !ReplayCheckRecord(wd, &what)) {
    Fail(why, "race record: " + what);
    return REPLAY_BAD_RECORD;
  }
  if (!RaceLoadResources(&wd)) {
    Fail(why, "the track or a car of the replay is not installed");
    return REPLAY_BAD_RECORD;
  }
  const char* strength = GetAIStrengthResourceSet(wd.game_opts.ai_strength);
  if (!ResourceSetTryLoad(strength)) {
    // Undone by hand, since loaded is not set yet for this file and ReplayCloseFile goes by that
    // flag.
    RaceUnloadResources(&wd);
    Fail(why, std::string("can't load ") + strength);
    return REPLAY_BAD_RECORD;
  }
  s.data = wd;
  TelemetryBegin();
  WorldBeginReplay(&s.data);
  PhysReplayBegin();
  // Set before the recording is read: if that fails, ReplayCloseFile must find the flag set to
  // release the world, telemetry and sets.
  s.loaded = true;
  if (!PhysReplayLoad(fc.f)) {
    LogReport("Couldn't load replay");
    ReplayCloseFile();
    Fail(why, "the recording does not fit the race (corrupt or old version)");
    return REPLAY_BAD_RECORDING;
  }
  mrModelPreload();
  return REPLAY_OK;
}

bool ReplaySaveFile(const char* path, std::string* why) {
  ReplayState& s = RS();
  if (!s.loaded || !PhysReplayPresent()) return Fail(why, "no replay in memory");
  // The race record and the recording, saved whole over the target in one
  // step: a full disk leaves the old file and no scratch file.
  std::vector<uint8_t> bytes(sizeof s.data);
  memcpy(bytes.data(), &s.data, sizeof s.data);
  // The recording goes behind the record, the order in which ReplayOpenFile reads them.
  PhysReplayAppendImage(&bytes);
  if (!FileSaveAtomic(path, bytes.data(), bytes.size())) return Fail(why, std::string("can't save ") + path);
  return true;
}
