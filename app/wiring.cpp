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
#include "race/carobj.h"
#include "race/devvars.h"
#include "race/race_api.h"
#include "race/racelists.h"
#include "race/session.h"
#include "race/world.h"
#include "sound/sound_api.h"
#include "ui/ui_api.h"
#include "useful/kernel.h"
#include "useful/log.h"

namespace {

// ---------------------------------------------------------------- not built yet

// Records: no record lists to clear, and no times to report.
void NoRecordClearLists() {}
void NoRecordBegin(const WorldData*) {}
bool NoRecordGetRace(int, float*, float*) { return false; }

// Ghost cars: no ghost car takes part.
bool NoGhostExcludedFromRace() { return false; }
void NoGhost(WorldData*) {}

// Dashboard, countdown, splashes: nothing drawn over the race.
void NoStep() {}
void NoPageStep(Canvas*) {}
// Escape menu: none opens, so Escape ends the race at once.
bool NoMenuOpen() { return false; }
void NoMenuOpens(int) { EscapeMenuOnChoice(1); }
void NoMenuKey(int) {}
// Post-race screen: straight back to the caller.
void NoPostRace(WorldData*) {}
// AI of the race: no AI car to begin, no note taking.
bool NoAIBegin(const WorldData*) { return true; }
bool NoAILearning() { return false; }
void NoAINotes(WorldData*) {}
void NoAIAdjust(unsigned char*, int) {}

// Network game: the game is never a network game.
bool NetOff() { return false; }
void NetNothing() {}
bool NetNoHuman(int) { return false; }
void NetNoRegister(PhobRoot*, int) {}
void NetNoUnregister(PhobRoot*) {}
void NetNoRequest() { LogPanic("No network race to ask"); }

// The binding entry of the UI toolkit names a binding through the input code.
void UIBindingName(char* out, int size, const ControlBinding* b) { BindingGetDisplayName(out, size, *b); }

}  // namespace

void AppInstallServices() {
  PhysServices p{};
  p.DeityFactory = DeityFactory;
  p.DeityDestroy = DeityDestroy;
  p.RecordClearLists = NoRecordClearLists;
  p.RaceCarNeedsReset = RaceCarNeedsReset;
  p.WorldGameOptions = WorldGameOptions;
  p.GhostExcludedFromRace = NoGhostExcludedFromRace;
  p.GetCarName = GetCarName;
  p.HackCarIndex = HackCarIndex;
  p.HackHornBall = HackHornBall;
  p.HackGripBoost = HackGripBoost;
  p.HackThrottleBoost = HackThrottleBoost;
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
  w.WorldGetFocusCar = WorldGetFocusCar;
  w.WorldGetPlayerCar = WorldGetPlayerCar;
  SoundSetWorld(w);

  // What the world draws: plain models until the car objects and effects land.
  WorldSetParts(WorldPartsFull());

  RaceHooks r{};
  r.DashBegin = NoStep;
  r.DashEnd = NoStep;
  r.DashForceRedraw = NoStep;
  r.DashPreDraw = NoStep;
  r.DashOverlay = NoPageStep;
  r.DashPerFrame = NoStep;
  r.CountdownBegin = NoStep;
  r.CountdownEnd = NoStep;
  r.CountdownDraw = NoPageStep;
  r.EscapeBegin = NoStep;
  r.EscapeEnd = NoStep;
  r.EscapeMenuIsOpen = NoMenuOpen;
  r.EscapeMenuOpen = NoMenuOpens;
  r.EscapeMenuKey = NoMenuKey;
  r.EscapeMenuDraw = NoPageStep;
  r.SplashWait = NoStep;
  r.RecordBegin = NoRecordBegin;
  r.RecordEnd = NoStep;
  r.RecordRaceEnd = NoStep;
  r.RecordGetRace = NoRecordGetRace;
  r.GhostBegin = NoGhost;
  r.GhostEnd = NoGhost;
  r.GhostSave = NoStep;
  r.PostRaceScreen = NoPostRace;
  r.AIBegin = NoAIBegin;
  r.AIEnd = NoStep;
  r.AIIsLearning = NoAILearning;
  r.AINoteTakingLoop = NoAINotes;
  r.AIFrameUpdate = NoStep;
  r.AIAdjustCarData = NoAIAdjust;
  r.MultiNetActive = NetOff;
  r.MultiIsServer = NetOff;
  r.MultiRaceStarted = NetNothing;
  r.MultiRaceEnded = NetNothing;
  r.MultiRaceCleanup = NetNothing;
  r.MultiCheckConnection = NetNothing;
  r.MultiRequestRaceEnd = NetNoRequest;
  r.MultiRequestRestart = NetNoRequest;
  RaceSetHooks(r);

  static const UIBindingServices ui_bindings{BindingCaptureRest, BindingPollDevices, BindingDetect, UIBindingName};
  UISetBindingServices(&ui_bindings);

  WinEntryPoints e{};
  e.ParseCommandLine = ParseCommandLine;
  e.GameRun = GameRun;
  e.DedicatedServerMain = DedicatedServerMain;
  WinSetEntryPoints(e);
}
