// The one place where the subsystems meet. Each library that calls upwards
// has one import table, filled by named entries and installed here at start:
// the window's entry points and activation hooks (useful), the sound's race
// world, the UI toolkit's binding services, the flip overlay of the graphics,
// the physics' services, the race's imports (session, referee, race set-up)
// and the front end's services. Each setter names an entry left empty and stops the game. Here
// too the libraries above the physics register their physics objects and
// referees, and the world gets its full parts (car objects, effects). The
// small functions below adapt one module's calls to another's.
#include <cstdio>
#include <cstring>

#include "ai/ai_api.h"
#include "app/shell.h"
#include "career/career_api.h"
#include "frontend/frontend_api.h"
#include "graphics/graphics_api.h"
#include "multi/multi_api.h"
#include "physics/physics_api.h"
#include "race/race_api.h"
#include "sound/sound_api.h"
#include "ui/ui_api.h"
#include "useful/kernel.h"
#include "useful/lang.h"
#include "useful/log.h"
#include "useful/options.h"
#include "useful/win.h"

namespace {

// The options screen's benchmark button plays the sample replay at full speed.
float BenchmarkReplay() { return ReplayBenchmark("bench.rpl"); }

// AI driver roster: the player starts last.
// An AI car's setup from its driver and the race's track.
void AppAISetup(unsigned char* setup140, const char* car, int slot, const WorldData* w) {
  CarSetup s;
  AILoadCarSetup(&s, car, slot, FindTrackNumber(w->trackname), w->game_opts.is_reversed != 0);
  memcpy(setup140, &s, CARENTRY_SETUP_SIZE);
}
// The display name of a slot's computer driver, cut to the car entry's field.
const char* AppAIDriverName(int slot) {
  static char names[MAX_CAR_ENTRY][CARENTRY_DRIVER_SIZE];
  int n = slot >= 0 && slot < MAX_CAR_ENTRY ? slot : 0;
  AIGetDriverName(names[n], sizeof names[n], n);
  return names[n];
}
int PlayerLast(int ai_cars) { return ai_cars; }
int AppDriverOfSlot(int slot) { return slot >= 0 && slot < AIGetDriverMapCount() ? AIGetDriverForCar(slot) : slot; }
// Note taking is a developer run: the 'z' switch with GAME ai_learn 1.
bool AppAIIsLearning() {
  int on = 0;
  if (HacksEnabled()) OptGetInt("GAME", "ai_learn", &on);
  return on != 0;
}

// The AI's view of a race: its cars, track and direction.
AIRaceSetup AppAIRace(const WorldData* w) {
  AIRaceSetup s;
  s.car_count = w->num_cars();
  for (int i = 0; i < w->num_cars() && i < MAX_CARS; i++) {
    if (w->car(i).type == GHOST_CAR) s.ghost_count++;
    s.ai_car[i] = w->car(i).type == AI_CAR;
    s.car_names[i] = w->car(i).car_name;
  }
  s.track_number = FindTrackNumber(w->trackname);
  s.reversed = w->game_opts.is_reversed != 0;
  return s;
}
// The AI begins with the race's cars, track and strength.
bool AppAIBegin(const WorldData* w) {
  AISetStrength(w->game_opts.ai_strength);
  return AIBegin(AppAIRace(w));
}
bool AppAICanRace(const WorldData* w) {
  AISetStrength(w->game_opts.ai_strength);
  return AICheckRace(AppAIRace(w));
}
// An AI car's creation record adjusted by its driver.
void AppAIAdjust(unsigned char* rec, int) {
  unsigned char head[8];
  memcpy(head, rec, 8);
  CarData cd;
  CarDataFromBytes(&cd, rec);
  AIAdjustCarData(&cd);
  CarDataToBytes(cd, rec);
  memcpy(rec, head, 8);
}

// The referee's lap and split times of this machine's cars go to the others.
void RefereeSend(const RefereeMessage& m) {
  uint8_t bytes[REFEREE_MESSAGE_SIZE];
  RefereeMessageToBytes(m, bytes);
  MultiDeityCast(bytes, sizeof bytes);
}

// The referee's start lights sound as countdown one-shots.
void RefereeSound(const char* name) { SoundPlayOnce(name, SNDCLASS_COUNTDOWN); }

// The escape menu's end of a network race.
void RequestRaceEnd() { MultiRequestRaceEnd(); }

// The binding entry of the UI toolkit names a binding through the input code.
void UIBindingName(char* out, int size, const ControlBinding* b) { BindingGetDisplayName(out, size, *b); }

}  // namespace

void AppInstallServices() {
  PhysServices p{};
  p.DeityFactory = DeityFactory;
  p.DeityDestroy = DeityDestroy;
  p.RecordClearLists = RecordClearLists;
  p.RaceCarNeedsReset = RaceCarNeedsReset;
  p.WorldGameOptions = WorldGameOptions;
  p.GhostExcludedFromRace = GhostExcludedFromRace;
  p.GetCarName = GetCarName;
  p.HackCarIndex = HackCarIndex;
  p.HackHornBall = HackHornBall;
  p.HackPaveTheWorld = HackPaveTheWorld;
  p.HackGripBoost = HackGripBoost;
  p.HackThrottleBoost = HackThrottleBoost;
  p.AIBGUpdate = AIBGUpdate;
  p.AIRefreshCarInfo = AIRefreshCarInfo;
  p.AIAddPlayerCar = AIAddPlayerCar;
  p.AIAddNetCar = AIAddNetCar;
  p.AIRemoveCar = AIRemoveCar;
  p.MultiEnabled = MultiEnabled;
  p.MultiRaceUpdate = MultiRaceUpdate;
  p.MultiSendCarStates = MultiSendCarStates;
  p.MultiIsHumanCar = MultiIsHumanCar;
  p.MultiRegisterLocalCar = MultiRegisterLocalCar;
  p.MultiUnregisterLocalCar = MultiUnregisterLocalCar;
  p.MultiRegisterNetCar = MultiRegisterNetCar;
  p.MultiUnregisterNetCar = MultiUnregisterNetCar;
  PhysSetServices(p);

  // Physics objects of the libraries above the physics, by creation tag:
  // 'ACAR' (AI car), 'GCAR' (ghost car), 'NCAR' (network car) register here.
  PhysRegisterPhobMaker(PHOB_ACAR, AICarMake);
  GhostCarRegister();
  PhysRegisterPhobMaker(PHOB_NCAR, NetCarMake);

  // Referees by event type: circuit race, 0-60, quarter mile, braking.
  RefereeRegisterAll();

  SoundWorldServices w{};
  w.WorldGetFocusCar = WorldGetFocusCar;
  w.WorldGetPlayerCar = WorldGetPlayerCar;
  SoundSetWorld(w);

  // What the world draws: the car objects, their effects and the track's.
  WorldPartsRegister();

  RaceImports race{};
  RaceHooks& r = race.session;
  r.DashBegin = DashBegin;
  r.DashEnd = DashEnd;
  r.DashForceRedraw = DashForceRedraw;
  r.DashPreDraw = DashPreDraw;
  r.DashOverlay = DashOverlay;
  r.DashPerFrame = DashPerFrame;
  r.CountdownBegin = CountdownBegin;
  r.CountdownEnd = CountdownEnd;
  r.CountdownDraw = CountdownDraw;
  r.EscapeBegin = EscapeBegin;
  r.EscapeEnd = EscapeEnd;
  r.EscapeMenuIsOpen = EscapeMenuIsOpen;
  r.EscapeMenuOpen = EscapeMenuOpenKind;
  r.EscapeMenuKey = EscapeMenuKey;
  r.EscapeMenuMouse = EscapeMenuMouse;
  r.EscapeMenuDraw = EscapeMenuDraw;
  r.SplashWait = SplashWait;
  r.RecordBegin = RecordBegin;
  r.RecordEnd = RecordEnd;
  r.RecordRaceEnd = RecordRaceEnd;
  r.RecordGetRace = RecordGetRaceTimes;
  r.GhostBegin = GhostBegin;
  r.GhostEnd = GhostEnd;
  r.GhostSave = GhostSave;
  r.PostRaceScreen = PostRaceScreen;
  r.AIBegin = AppAIBegin;
  r.AIEnd = AIEnd;
  r.AIIsLearning = AppAIIsLearning;
  r.AINoteTakingLoop = AINoteTakingLoop;
  r.AIFrameUpdate = AIFrameUpdate;
  r.AIAdjustCarData = AppAIAdjust;
  r.MultiNetActive = MultiNetActive;
  r.MultiIsServer = MultiIsServer;
  r.MultiRaceStarted = MultiRaceStarted;
  r.MultiRaceEnded = MultiRaceEnded;
  r.MultiRaceCleanup = MultiRaceCleanup;
  r.MultiCheckConnection = MultiCheckConnection;
  r.MultiRequestRaceEnd = RequestRaceEnd;
  r.MultiRequestRestart = MultiRequestRestart;
  // The referee's laps feed the ghost cars and, in a network race, the other machines.
  race.referee = RefereeHooks{
      .PlaySound = RefereeSound,
      .SendMessage = RefereeSend,
      .GhostLap = GhostLapDone,
      .IsPaused = PhysicsIsPaused,
  };
  race.setup = RaceSetupServices{
      .SplashLoading = SplashLoading,
      .AISetStrength = AISetStrength,
      .AILoadCarSetup = AppAISetup,
      .AIGetDriverName = AppAIDriverName,
      .AIGetCarForDriver = PlayerLast,
      .AIGetDriverForCar = AppDriverOfSlot,
      .AICanRace = AppAICanRace,
  };
  RaceSetImports(race);

  static const UIBindingServices ui_bindings{
      .capture_rest = BindingCaptureRest,
      .poll_devices = BindingPollDevices,
      .detect = BindingDetect,
      .display_name = UIBindingName,
  };
  UISetBindingServices(&ui_bindings);
  // Notices (a lost connection) stand over whatever screen is presented.
  gxSetImports(GraphicsImports{.FlipOverlayWanted = UINoticeShown, .FlipOverlayDraw = UINoticeDraw});
  // Away from the game the graphics lets its surfaces go; back, it reloads its textures.
  WinSetActivationHooks(WinActivationHooks{.on_deactivate = gxDeactivate, .on_resume = gxResume});

  FrontServices f{};
  f.PaintKitMenu = PaintKitMenu;
  f.GarageMenu = GarageMenu;
  f.ReplayLoadDialog = ReplayLoadDialog;
  f.ReplayPlayer = ReplayPlayer;
  f.RaceSession = RaceSession;
  f.BenchmarkReplay = BenchmarkReplay;
  f.post_race = PostRaceRecordsSource();
  FrontSetServices(f);

  WinEntryPoints e{};
  e.ParseCommandLine = ParseCommandLine;
  e.GameRun = GameRun;
  e.DedicatedServerMain = DedicatedServerMain;
  WinSetEntryPoints(e);
}
