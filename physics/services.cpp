// The services the physics calls above itself, the current referee, the race
// state, and the object makers registered by tag.
#include <atomic>

#include "physics/phobroot.h"
#include "physics/physics_api.h"
#include "physics/phystask.h"
#include "useful/imports.h"
#include "useful/log.h"

// Holds what links the physics to the code above it: the current referee, the race state, the
// table of service functions and the constructors for three car tags. PhysSetServices has to run
// before the first PhysGetServices, which panics otherwise. Constructors are registered by tag and
// looked up later, a lookup giving null until then.
std::atomic<Deity*> g_deity{nullptr};

namespace {

PhysServices g_services{};
std::atomic<bool> g_installed{false};
std::atomic<int> g_race_state{RACE_WAITING};

struct MakerSlot {
  uint32_t tag;
  PhobConstructor make;
};
// The tags whose classes live above the physics.
MakerSlot g_makers[] = {{PHOB_ACAR, nullptr}, {PHOB_GCAR, nullptr}, {PHOB_NCAR, nullptr}};

char g_tag_text[8];
// Turns a tag into four characters, high byte first, with '?' for unprintable bytes: 0x41420043
// gives "AB?C". The text lives in one shared buffer, so the next call overwrites it.
const char* TagText(uint32_t tag) {
  for (int i = 0; i < 4; i++) {
    unsigned char c = (unsigned char)(tag >> (8 * (3 - i)));
    g_tag_text[i] = (c >= 0x20 && c < 0x7f) ? (char)c : '?';
  }
  g_tag_text[4] = 0;
  return g_tag_text;
}

}  // namespace

// Relaxed order is enough for the value alone; reading a state does not make other data written
// before it visible.
int GetRaceState() { return g_race_state.load(std::memory_order_relaxed); }
void SetRaceState(int state) { g_race_state.store(state, std::memory_order_relaxed); }

void PhysSetServices(const PhysServices& s) {
  ImportCheck("PhysServices", {IMPORT_ENTRY(s, DeityFactory),
                               IMPORT_ENTRY(s, DeityDestroy),
                               IMPORT_ENTRY(s, RecordClearLists),
                               IMPORT_ENTRY(s, RaceCarNeedsReset),
                               IMPORT_ENTRY(s, WorldGameOptions),
                               IMPORT_ENTRY(s, GhostExcludedFromRace),
                               IMPORT_ENTRY(s, GetCarName),
                               IMPORT_ENTRY(s, HackCarIndex),
                               IMPORT_ENTRY(s, HackHornBall),
                               IMPORT_ENTRY(s, HackPaveTheWorld),
                               IMPORT_ENTRY(s, HackGripBoost),
                               IMPORT_ENTRY(s, HackThrottleBoost),
                               IMPORT_ENTRY(s, AIBGUpdate),
                               IMPORT_ENTRY(s, AIRefreshCarInfo),
                               IMPORT_ENTRY(s, AIAddPlayerCar),
                               IMPORT_ENTRY(s, AIAddNetCar),
                               IMPORT_ENTRY(s, AIRemoveCar),
                               IMPORT_ENTRY(s, MultiEnabled),
                               IMPORT_ENTRY(s, MultiRaceUpdate),
                               IMPORT_ENTRY(s, MultiSendCarStates),
                               IMPORT_ENTRY(s, MultiIsHumanCar),
                               IMPORT_ENTRY(s, MultiRegisterLocalCar),
                               IMPORT_ENTRY(s, MultiUnregisterLocalCar),
                               IMPORT_ENTRY(s, MultiRegisterNetCar),
                               IMPORT_ENTRY(s, MultiUnregisterNetCar)});
  g_services = s;
  // Set only after the copy: this release pairs with the acquire in PhysGetServices, so a thread
  // that sees true also sees the filled table.
  g_installed.store(true, std::memory_order_release);
}

bool PhysServicesInstalled() { return g_installed.load(std::memory_order_acquire); }

// Returns a reference to the shared table, not a copy, so a later PhysSetServices changes what its
// holders see.
const PhysServices& PhysGetServices() {
  if (!g_installed.load(std::memory_order_acquire))
    LogPanic("Physics services not installed (PhysSetServices must run at begin)");
  return g_services;
}

void PhysRegisterPhobMaker(uint32_t tag, PhobConstructor make) {
  for (MakerSlot& m : g_makers) {
    if (m.tag != tag) continue;
    // Registering the same constructor twice is accepted, and null clears the slot. A different
    // one panics unless the slot was cleared first.
    if (make && m.make && m.make != make) LogPanic("PhysRegisterPhobMaker: %s already has a maker", TagText(tag));
    m.make = make;
    return;
  }
  LogPanic("PhysRegisterPhobMaker: the physics builds %s itself", TagText(tag));
}

// Null means either a tag outside the table or one with no constructor registered yet; the caller
// cannot tell which.
PhobConstructor PhysRegisteredPhobMaker(uint32_t tag) {
  for (const MakerSlot& m : g_makers)
    if (m.tag == tag) return m.make;
  return nullptr;
}
