// The services above the physics as a benchmark needs them: the base
// referee, fixed race options, the AI's per-car table, no network game, no
// developer switches and no focus car for the sounds.
#pragma once

#include "ai/ai_api.h"
#include "physics/physics_api.h"
#include "race/deity.h"
#include "race/deity_local.h"
#include "sound/soundworld.h"

inline void BenchInstallServices(const GameOptions& options = GameOptions()) {
  static GameOptions race;
  race = options;
  PhysServices s{};
  s.DeityFactory = DeityFactory;
  s.DeityDestroy = DeityDestroy;
  s.RecordClearLists = [] {};
  s.RaceCarNeedsReset = [](PhobRoot*) { return false; };
  s.WorldGameOptions = [] { return (const GameOptions*)&race; };
  s.GhostExcludedFromRace = [] { return false; };
  s.GetCarName = [](int) { return "zorvo"; };
  s.HackCarIndex = [] { return 0; };
  s.HackHornBall = [] { return false; };
  s.HackPaveTheWorld = [] { return false; };
  s.HackGripBoost = [] { return 1.0f; };
  s.HackThrottleBoost = [] { return 1.0f; };
  s.AIBGUpdate = AIBGUpdate;
  s.AIRefreshCarInfo = AIRefreshCarInfo;
  s.AIAddPlayerCar = AIAddPlayerCar;
  s.AIAddNetCar = AIAddNetCar;
  s.AIRemoveCar = AIRemoveCar;
  s.MultiEnabled = [] { return false; };
  s.MultiRaceUpdate = [] {};
  s.MultiSendCarStates = [] {};
  s.MultiIsHumanCar = [](int) { return false; };
  s.MultiRegisterLocalCar = [](PhobRoot*, int) {};
  s.MultiUnregisterLocalCar = [](PhobRoot*) {};
  s.MultiRegisterNetCar = [](PhobRoot*, int) {};
  s.MultiUnregisterNetCar = [](PhobRoot*) {};
  PhysSetServices(s);
  DeityRegister(options.event_type, DeityMakeBase);
  SoundWorldServices w{};
  w.WorldGetFocusCar = [] { return -1; };
  w.WorldGetPlayerCar = [] { return -1; };
  SoundSetWorld(w);
}
