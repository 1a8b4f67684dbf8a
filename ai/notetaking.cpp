// Note taking: a developer run of a race driven as fast as the physics
// allows with nothing drawn. As the race's cars are destroyed, every
// computer car saves its learned notes as "notes\<key>.dnt" in the second
// folder of the '*' lookup, where the next races of that driver, strength,
// track and car find them.
#include <cstdio>
#include <string>

#include "ai/ai_api.h"
#include "ai/ai_local.h"
#include "ai/aicar.h"
#include "ai/aicar_local.h"
#include "ai/drivers.h"
#include "ai/notes.h"
#include "physics/physics_api.h"
#include "useful/file.h"
#include "useful/file_shown.h"
#include "useful/key.h"
#include "useful/log.h"
#include "useful/resource.h"
#include "useful/task.h"
#include "useful/win.h"

namespace {

// True once every computer car of the race has finished.
bool EveryAICarFinished() {
  Deity* d = DeityCurrent();
  if (!d) return false;
  int ai = 0;
  for (int i = 0; i < MAX_CARS; i++) {
    if (!AIGetCarObject(i) || !AIIsAICar(i)) continue;
    ai++;
    if (!d->IsCarFinished(i)) return false;
  }
  return ai > 0;
}

}  // namespace

AINotes AICarNotes(const AICar& car) {
  const ILine* line = car.Line();
  int n = car.car_number;
  char key[48];
  AILineKey(n, key, sizeof key);
  AINotesWant w{AIGetDriverForCar(n),
                AIGetStrength(),
                AICurrentTrackIndex(),
                AICarName(n),
                key,
                &car.Record(),
                line ? &line->Segments() : nullptr};
  AINotes notes = AINotesMake(w);
  const std::vector<AICarAccess::SegNote>& seg = AICarAccess::Notes(car);
  for (size_t i = 0; i < notes.notes.size() && i < seg.size(); i++)
    notes.notes[i] = AINote{seg[i].speed, seg[i].lateral};
  return notes;
}

bool AISaveCarNotes(const AICar& car, std::string* saved_path) {
  const ILine* line = car.Line();
  if (!line || line->Count() < 4) {
    LogReport("ainotes: car %d has no line of 4 segments; nothing saved", car.car_number);
    return false;
  }
  char key[48];
  AILineKey(car.car_number, key, sizeof key);
  std::vector<uint8_t> payload = AINotesPayload(AICarNotes(car));
  std::vector<uint8_t> img = ResourceSingleImage(ADNT_TYPE, ADNT_VERSION, payload.data(), payload.size());
  std::string dir = std::string(ResourceStarUserFolder()) + "notes\\";
  std::string path = dir + key + ".dnt";
  FileMakePath(dir.c_str());
  if (!FileSaveAtomic(path.c_str(), img.data(), img.size())) {
    LogError("ainotes: can't save %.*s", LOG_CLIP, FileShownPath(path.c_str()).c_str());
    return false;
  }
  LogReport("ainotes: car %d saved %.*s", car.car_number, LOG_CLIP, FileShownPath(path.c_str()).c_str());
  if (saved_path) *saved_path = path;
  return true;
}

void AINoteTakingLoop(WorldData*) {
  AISetLearning(true);  // each computer car saves its notes as it is destroyed
  int mode = PhysicsGetSyncMode();
  PhysicsSetSyncMode(PHYSICS_SYNC_FAST);
  PhysicsResume();
  LogReport("ainotes: note taking started (Escape stops it)");
  bool stopped = false;
  while (!stopped && GetRaceState() != RACE_OVER && !EveryAICarFinished()) {
    WinPumpMessages();
    while (KeyHit())
      if (KeyGet() == 27) stopped = true;  // Escape
    PhysicsUpdateInput();
    PhysicsPump();
    TaskSleep(1);
  }
  LogReport("ainotes: note taking %s at %.1f s", stopped ? "stopped" : "done", (double)PhysicsGetTime());
  PhysicsRequestRaceEnd();
  PhysicsSetSyncMode(mode);
}
