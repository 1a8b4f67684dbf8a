/*
 * Fills the physics, race set-up, referee and window service tables with small functions that
 * tests can steer and observe. The setters change file-level state that the installed functions
 * read when called, so a choice made after installation still takes effect. Many physics entries
 * pass through Note, which keeps their names in call order while recording is on. The AI entries
 * go on to the real AI functions, while the multiplayer ones do no more than record or give a
 * fixed answer.
 */
#include "test_services.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ai/ai_api.h"
#include "race/worlddata.h"
#include "sound/sound_local.h"

namespace ztest {

namespace {

// Guards g_calls. The flags beside it are atomic, so they can be read without the lock; g_maker
// and g_options have no such protection and are best set before other threads use them.
std::mutex g_lock;
std::vector<std::string> g_calls;
std::atomic<bool> g_recording{false};
TestDeityMaker g_maker = nullptr;
GameOptions g_options;
std::atomic<bool> g_horn_ball{false};
std::atomic<bool> g_paved{false};

// Returns before taking the lock when recording is off, so an idle recorder costs one atomic load.
// Functions that merely answer a question, such as CarName or NetOff, don't call this, and their
// names don't appear in the list.
void Note(const char* name) {
  if (!g_recording.load()) return;
  std::lock_guard<std::mutex> g(g_lock);
  g_calls.push_back(name);
}

void Factory(const GameOptions* o) {
  Note("DeityFactory");
  // While the new referee is being constructed, g_deity is null, so code reached from the maker
  // finds no referee rather than the previous one.
  g_deity.store(nullptr);
  // A maker must return a non-null object made with new: it is used unchecked below and Destroy
  // deletes it. Null options give a default GameOptions for the TestDeity, but a custom maker
  // receives the null itself.
  Deity* d = g_maker ? g_maker(o) : new TestDeity(o ? *o : GameOptions());
  g_deity.store(d);
  // Restart comes after the store, so whatever it reaches through g_deity finds this referee.
  d->Restart();
}
void Destroy() {
  Note("DeityDestroy");
  // The exchange clears the pointer before the delete, so the destructor runs with g_deity already
  // null, and a second call deletes null, which does nothing.
  delete g_deity.exchange(nullptr);
}
void ClearLists() { Note("RecordClearLists"); }
bool NeedsReset(PhobRoot*) { return false; }
const GameOptions* Options() { return &g_options; }
bool NoGhost() { return false; }
const char* CarName(int) { return "zorvo"; }
int CarIndex() { return 0; }
bool HornBall() { return g_horn_ball.load(); }
bool Paved() { return g_paved.load(); }
float NoBoost() { return 1.0f; }
void BGUpdate() {
  Note("AIBGUpdate");
  AIBGUpdate();
}
void Refresh() {
  Note("AIRefreshCarInfo");
  AIRefreshCarInfo();
}
void AddPlayer(PhobRoot* car, int n) {
  Note("AIAddPlayerCar");
  AIAddPlayerCar(car, n);
}
void AddNet(PhobRoot* car, int n) {
  Note("AIAddNetCar");
  AIAddNetCar(car, n);
}
void Remove(PhobRoot* car, int n) {
  Note("AIRemoveCar");
  AIRemoveCar(car, n);
}
bool NetOff() { return false; }
void RaceUpdate() { Note("MultiRaceUpdate"); }
void SendStates() { Note("MultiSendCarStates"); }
bool NoHuman(int) { return false; }
void RegisterLocal(PhobRoot*, int) { Note("MultiRegisterLocalCar"); }
void UnregisterLocal(PhobRoot*) { Note("MultiUnregisterLocalCar"); }
void RegisterNet(PhobRoot*, int) { Note("MultiRegisterNetCar"); }
void UnregisterNet(PhobRoot*) { Note("MultiUnregisterNetCar"); }
int NoCar() { return -1; }

}  // namespace

PhysServices TestPhysServices() {
  // Value-initialised, so an entry not assigned below stays null instead of holding garbage.
  PhysServices s{};
  s.DeityFactory = Factory;
  s.DeityDestroy = Destroy;
  s.RecordClearLists = ClearLists;
  s.RaceCarNeedsReset = NeedsReset;
  s.WorldGameOptions = Options;
  s.GhostExcludedFromRace = NoGhost;
  s.GetCarName = CarName;
  s.HackCarIndex = CarIndex;
  s.HackHornBall = HornBall;
  s.HackPaveTheWorld = Paved;
  s.HackGripBoost = NoBoost;
  s.HackThrottleBoost = NoBoost;
  s.AIBGUpdate = BGUpdate;
  s.AIRefreshCarInfo = Refresh;
  s.AIAddPlayerCar = AddPlayer;
  s.AIAddNetCar = AddNet;
  s.AIRemoveCar = Remove;
  s.MultiEnabled = NetOff;
  s.MultiRaceUpdate = RaceUpdate;
  s.MultiSendCarStates = SendStates;
  s.MultiIsHumanCar = NoHuman;
  s.MultiRegisterLocalCar = RegisterLocal;
  s.MultiUnregisterLocalCar = UnregisterLocal;
  s.MultiRegisterNetCar = RegisterNet;
  s.MultiUnregisterNetCar = UnregisterNet;
  return s;
}

void InstallPhysServices(const PhysServices& s) { PhysSetServices(s); }

void InstallTestServices() {
  PhysSetServices(TestPhysServices());
  // A sound world already installed is kept, so a program that gave its own focus and player
  // answers doesn't lose them when a test calls this again.
  if (!SoundWorldInstalled()) SetTestSoundWorld(NoCar, NoCar);
}

void InstallTestServicesWith(int (*focus)(), int (*player)()) {
  PhysSetServices(TestPhysServices());
  SetTestSoundWorld(focus, player);
}

void SetTestReferee(TestDeityMaker maker) { g_maker = maker; }
void SetTestGameOptions(const GameOptions& o) { g_options = o; }
const GameOptions& TestGameOptions() { return g_options; }
void SetTestHornBall(bool on) { g_horn_ball.store(on); }
void SetTestPaveTheWorld(bool on) { g_paved.store(on); }

void SetTestSoundWorld(int (*focus)(), int (*player)()) {
  SoundWorldServices w{};
  w.WorldGetFocusCar = focus ? focus : NoCar;
  w.WorldGetPlayerCar = player ? player : NoCar;
  SoundSetWorld(w);
}

void RecordServiceCalls(bool on) {
  std::lock_guard<std::mutex> g(g_lock);
  // Only starting clears the list. Stopping leaves it in place, so a test can switch recording off
  // and then read what was called.
  if (on) g_calls.clear();
  g_recording.store(on);
}

std::vector<std::string> ServiceCalls() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_calls;
}

int ServiceCallCount(const std::string& name) {
  std::lock_guard<std::mutex> g(g_lock);
  return (int)std::count(g_calls.begin(), g_calls.end(), name);
}

namespace {
void NoSplash() {}
void AnyStrength(int) {}
void ZeroSetup(unsigned char* s, const char*, int, const WorldData*) { memset(s, 0, CARENTRY_SETUP_SIZE); }
const char* SlotDriver(int slot) {
  // The returned pointer stays valid after the call, but slots 16 apart share a buffer: asking for
  // slot 17 overwrites the name given for slot 1. Each buffer holds 12 characters and the
  // terminator; snprintf cuts anything longer.
  static char names[16][13];
  snprintf(names[slot & 15], 13, "AI %d", slot);
  return names[slot & 15];
}
// Computer driver n gets car n, which leaves the number after the last computer driver for the
// player.
int PlayerLast(int ai) { return ai; }
int SameSlot(int n) { return n; }
bool AnyRace(const WorldData*) { return true; }
void Silent(const char*) {}
void Unsent(const RefereeMessage&) {}
void NoGhostLap(int, int) {}
bool NeverPaused() { return false; }
void Unnoticed() {}
}  // namespace

RaceSetupServices TestRaceSetupServices() {
  return RaceSetupServices{.SplashLoading = NoSplash,
                           .AISetStrength = AnyStrength,
                           .AILoadCarSetup = ZeroSetup,
                           .AIGetDriverName = SlotDriver,
                           .AIGetCarForDriver = PlayerLast,
                           .AIGetDriverForCar = SameSlot,
                           .AICanRace = AnyRace};
}

RefereeHooks TestRefereeHooks() {
  return RefereeHooks{.PlaySound = Silent, .SendMessage = Unsent, .GhostLap = NoGhostLap, .IsPaused = NeverPaused};
}

WinActivationHooks TestActivationHooks() {
  return WinActivationHooks{.on_deactivate = Unnoticed, .on_resume = Unnoticed};
}

}  // namespace ztest
