// Stand-in referee and race world for the physics.
#include <cstring>

#include "race/stub_race.h"

// Holds the current referee for the functions below. The release store in DeityFactory lets a
// thread that loads it with acquire see the constructed object.
std::atomic<Deity*> g_deity{nullptr};

namespace {
// Null until DeitySetMaker is called; DeityFactory then makes a plain Deity.
DeityMaker g_maker = nullptr;
GameOptions g_options;
}  // namespace

__attribute__((weak)) void DeitySetMaker(DeityMaker maker) { g_maker = maker; }

__attribute__((weak)) Deity* DeityFactory(const GameOptions* options) {
  Deity* d = g_maker ? g_maker(options) : new Deity;
  g_deity.store(d, std::memory_order_release);
  d->Restart();
  return d;
}

__attribute__((weak)) void DeityDestroy() {
  // Taking the pointer and leaving null is one step, so a second call deletes null, which does
  // nothing.
  Deity* d = g_deity.exchange(nullptr, std::memory_order_acq_rel);
  delete d;
}

__attribute__((weak)) void RecordClearLists() {}

__attribute__((weak)) int GetRaceState() {
  Deity* d = DeityCurrent();
  return d ? d->race_state.load(std::memory_order_relaxed) : 0;
}

__attribute__((weak)) const GameOptions* WorldGameOptions() { return &g_options; }
// Null puts the default options back.
__attribute__((weak)) void WorldSetGameOptions(const GameOptions* options) { g_options = options ? *options : GameOptions(); }
__attribute__((weak)) bool GhostExcludedFromRace() { return false; }
__attribute__((weak)) const char* GetCarName(int) { return "zorvo"; }
__attribute__((weak)) int HackCarIndex() { return 0; }
__attribute__((weak)) bool HackHornBall() { return false; }
__attribute__((weak)) float HackGripBoost() { return 1.0f; }
__attribute__((weak)) float HackThrottleBoost() { return 1.0f; }

__attribute__((weak)) bool MultiEnabled() { return false; }
__attribute__((weak)) void MultiRaceUpdate() {}
__attribute__((weak)) void MultiSendCarStates() {}
