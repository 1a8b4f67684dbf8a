// The one place where the subsystems meet: every service table a lower
// library needs from a higher one is filled here and installed at start.
//
// Services whose module has not landed yet are answered by the small
// functions of the "not built yet" section below, each saying what a
// single-player game without that module does; a landing replaces its line
// in AppInstallServices with the module's own function.
#include "ai/ai_api.h"
#include "app/shell.h"
#include "multi/multi_api.h"
#include "physics/bind.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "race/racelists.h"
#include "sound/sound_api.h"
#include "ui/ui_api.h"
#include "useful/kernel.h"
#include "useful/log.h"

namespace {

// ---------------------------------------------------------------- not built yet

// Race world: only a race asks for its options, and no race runs before the
// world exists.
const GameOptions* NoWorldGameOptions() { LogPanic("WorldGameOptions: the race world is not built yet"); }
int NoFocusCar() { return -1; }
int NoPlayerCar() { return -1; }

// Records: no record lists to clear.
void NoRecordClearLists() {}

// Ghost cars: no ghost car takes part.
bool NoGhostExcludedFromRace() { return false; }

// Developer variables: off, so the answers of a game without them.
int DefaultCarIndex() { return GetCarIndex("zorvo"); }
bool NoHornBall() { return false; }
float NoBoost() { return 1.0f; }

// Network game: the game is never a network game.
bool NetOff() { return false; }
void NetNothing() {}
bool NetNoHuman(int) { return false; }
void NetNoRegister(PhobRoot*, int) {}
void NetNoUnregister(PhobRoot*) {}

// The binding entry of the UI toolkit names a binding through the input code.
void UIBindingName(char* out, int size, const ControlBinding* b) { BindingGetDisplayName(out, size, *b); }

}  // namespace

void AppInstallServices() {
  PhysServices p{};
  p.DeityFactory = DeityFactory;
  p.DeityDestroy = DeityDestroy;
  p.RecordClearLists = NoRecordClearLists;
  p.RaceCarNeedsReset = RaceCarNeedsReset;
  p.WorldGameOptions = NoWorldGameOptions;
  p.GhostExcludedFromRace = NoGhostExcludedFromRace;
  p.GetCarName = GetCarName;
  p.HackCarIndex = DefaultCarIndex;
  p.HackHornBall = NoHornBall;
  p.HackGripBoost = NoBoost;
  p.HackThrottleBoost = NoBoost;
  p.AIBGUpdate = AIBGUpdate;
  p.AIRefreshCarInfo = AIRefreshCarInfo;
  p.AIAddPlayerCar = AIAddPlayerCar;
  p.AIAddNetCar = AIAddNetCar;
  p.AIRemoveCar = AIRemoveCar;
  p.MultiEnabled = NetOff;
  p.MultiRaceUpdate = NetNothing;
  p.MultiSendCarStates = NetNothing;
  p.MultiIsHumanCar = NetNoHuman;
  p.MultiRegisterLocalCar = NetNoRegister;
  p.MultiUnregisterLocalCar = NetNoUnregister;
  p.MultiRegisterNetCar = NetNoRegister;
  p.MultiUnregisterNetCar = NetNoUnregister;
  PhysSetServices(p);

  // Physics objects of the libraries above the physics, by creation tag:
  // 'ACAR' (AI car), 'GCAR' (ghost car), 'NCAR' (network car) register here.

  // Referees by event type; the base referee stands in until the race and
  // test-track referees land.
  DeityRegister(EV_RACE, DeityMakeBase);
  DeityRegister(EV_ZEROTO60, DeityMakeBase);
  DeityRegister(EV_QUARTERMILE, DeityMakeBase);
  DeityRegister(EV_TOZERO, DeityMakeBase);

  SoundWorldServices w{};
  w.WorldGetFocusCar = NoFocusCar;
  w.WorldGetPlayerCar = NoPlayerCar;
  SoundSetWorld(w);

  static const UIBindingServices ui_bindings{BindingCaptureRest, BindingPollDevices, BindingDetect, UIBindingName};
  UISetBindingServices(&ui_bindings);

  WinEntryPoints e{};
  e.ParseCommandLine = ParseCommandLine;
  e.GameRun = GameRun;
  e.DedicatedServerMain = DedicatedServerMain;
  WinSetEntryPoints(e);
}
