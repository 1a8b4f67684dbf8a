/*
 * Passes integers between parts of the program by name. Publishers register a metric and store
 * values under its id; readers bind an int to a name in a meter set, and TelemetryUpdate copies
 * the current values into that set's ints. A bind may come before its metric: it waits in a list
 * that TelemetryRegister searches. Registering and binding take the module lock, while setting and
 * updating work without it.
 */
#include "useful/telemetry.h"

#include <atomic>
#include <cstring>

#include "useful/log.h"
#include "useful/strcase.h"
#include "useful/sync.h"

namespace {

struct Metric {
  char name[MAX_METRIC_NAME];
  std::atomic<int> value;
};
struct Meter {
  int id;
  int* dest;
};
struct MeterSet {
  int num_meters;
  Meter meter[MAX_METERS];
};
// Holds its own copy of the name, so the string given to TelemetryBind may go away while the bind
// waits.
struct Unbound {
  int set;
  char name[MAX_METRIC_NAME];
  int* dest;
};

SyncCookie g_cookie = 0;
std::atomic<int> g_num_metrics{0};
Metric g_metrics[MAX_METRICS];
MeterSet meter_set[TELEMETRY_MAX];
int g_num_unbound = 0;
Unbound g_unbound[MAX_UNBOUND_METERS];

// Both callers hold the module lock. The destination is kept as a pointer and must stay valid for
// later updates.
void AddMeter(int set, int id, int* dest) {
  MeterSet* sp = &meter_set[set];
  ASSERT(sp->num_meters < MAX_METERS);
  sp->meter[sp->num_meters].id = id;
  sp->meter[sp->num_meters].dest = dest;
  sp->num_meters++;
}

}  // namespace

void TelemetryBegin() {
  g_cookie = SyncSafeBegin("Telemetry");
  g_num_metrics.store(0, std::memory_order_relaxed);
  for (MeterSet& s : meter_set) s.num_meters = 0;
  g_num_unbound = 0;
}

void TelemetryEnd() {
  SyncSafeEnd(g_cookie, __FILE__, __LINE__);
  g_cookie = 0;
}

int TelemetryRegister(const char* name) {
  ASSERT(name);
  ASSERT(*name);
  ASSERT(strlen(name) < MAX_METRIC_NAME);
  SAFE_SCOPE(g_cookie);
  int id = g_num_metrics.load(std::memory_order_relaxed);
  ASSERT(id < MAX_METRICS);
  strcpy(g_metrics[id].name, name);
  g_metrics[id].value.store(0, std::memory_order_relaxed);
  g_num_metrics.store(id + 1, std::memory_order_relaxed);
  // Attaches matching binds and closes the gaps in one pass: with A, B, A waiting, registering A
  // moves B to index 0 and leaves `kept` at 1.
  int kept = 0;
  for (int i = 0; i < g_num_unbound; i++) {
    if (StrCaseCmp(g_unbound[i].name, name) == 0)
      AddMeter(g_unbound[i].set, id, g_unbound[i].dest);
    else
      g_unbound[kept++] = g_unbound[i];
  }
  g_num_unbound = kept;
  return id;
}

void TelemetrySet(int id, int value) {
  ASSERT(id >= 0 && id < g_num_metrics.load(std::memory_order_relaxed));
  g_metrics[id].value.store(value, std::memory_order_relaxed);
}

bool TelemetryBind(int set, const char* name, int* dest) {
  ASSERT(name);
  ASSERT(*name);
  ASSERT(set >= 0 && set < TELEMETRY_MAX);
  ASSERT(strlen(name) < MAX_METRIC_NAME);
  SAFE_SCOPE(g_cookie);
  int n = g_num_metrics.load(std::memory_order_relaxed);
  // Names match without regard to case, and the first match is used.
  for (int id = 0; id < n; id++) {
    if (StrCaseCmp(g_metrics[id].name, name) == 0) {
      AddMeter(set, id, dest);
      return true;
    }
  }
  if (g_num_unbound >= MAX_UNBOUND_METERS) {
    D("Gark! Too many unbound meters! Increase %s:MAX_UNBOUND_METERS", "tmetry");
    return false;
  }
  Unbound& u = g_unbound[g_num_unbound++];
  u.set = set;
  strcpy(u.name, name);
  u.dest = dest;
  return true;
}

void TelemetryUpdate(int set) {
  ASSERT(set >= 0 && set < TELEMETRY_MAX);
  MeterSet* sp = &meter_set[set];
  int n = g_num_metrics.load(std::memory_order_relaxed);
  for (int i = 0; i < sp->num_meters; i++) {
    ASSERT(sp->meter[i].id < n);
    *sp->meter[i].dest = g_metrics[sp->meter[i].id].value.load(std::memory_order_relaxed);
  }
}
