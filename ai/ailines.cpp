// The racing line of each car of the race, found by the line search: the
// driver's own line for this strength, track and car, else the track's line.
#include <cstdio>
#include <memory>

#include "ai/ai_api.h"
#include "ai/ai_local.h"
#include "ai/aicar.h"
#include "ai/aicar_local.h"
#include "ai/drivers.h"
#include "useful/log.h"

namespace {

struct Lines {
  std::unique_ptr<ResIdealLine> line[MAX_CARS];
};
Lines g_lines;

}  // namespace

void AILineKey(int car, char* out, int size) {
  char code[8];
  AICarCode(AICarName(car), code);
  snprintf(out, (size_t)size, "%x%x%x%s", AIGetDriverForCar(car), AIGetStrength(), AICurrentTrackIndex(), code);
}

bool AILineSearch(int car, ResIdealLine* line) {
  char key[48], name[80];
  AILineKey(car, key, sizeof key);
  snprintf(name, sizeof name, "*notes\\%s.ilq", key);
  if (line->Load(name, false)) return true;
  snprintf(name, sizeof name, "%s.ilg", key);
  if (line->Load(name, false)) return true;
  // The referee's options (as the race's cars see them); before the
  // referee exists, the AI's race.
  Deity* d = DeityCurrent();
  bool reversed = d ? d->options.is_reversed != 0 : AIRaceReversed();
  if (line->Load(reversed ? "rdefault.ili" : "default.ili", false)) return true;
  return reversed && line->Load("default.ili", true);
}

ILine* AILoadLine(int car) {
  if (car < 0 || car >= MAX_CARS) LogAssert(__LINE__, "ailines", "num >= 0 && num < MAX_CARS");
  auto l = std::make_unique<ResIdealLine>();
  if (!AILineSearch(car, l.get())) {
    g_lines.line[car].reset();
    return nullptr;
  }
  g_lines.line[car] = std::move(l);
  return g_lines.line[car].get();
}

void AIFreeLine(int car) {
  if (car >= 0 && car < MAX_CARS) g_lines.line[car].reset();
}

ILine* AIGetLine(int car) {
  if (car < 0 || car >= MAX_CARS) LogAssert(__LINE__, "ailines", "num >= 0 && num < MAX_CARS");
  return g_lines.line[car].get();
}
