// The physics' public face: what other folders may use, and the services the
// physics needs from the libraries above it (referee, race world, AI,
// network), handed in once at begin through PhysSetServices.
#pragma once

#include <cstdint>

#include "physics/physics.h"
#include "physics/racedefs.h"

struct PhobData;
class PhobRoot;

// ---------------------------------------------------------------- services

// Every entry must be set; PhysSetServices names the first one missing.
struct PhysServices {
  // The referee (race): the factory creates the referee for the options'
  // event type, makes it the current one (g_deity) and restarts it.
  void (*DeityFactory)(const GameOptions* options);
  void (*DeityDestroy)();
  void (*RecordClearLists)();
  // May the car be put back on the track (the referee's rule)?
  bool (*RaceCarNeedsReset)(PhobRoot* car);

  // The race world.
  const GameOptions* (*WorldGameOptions)();
  bool (*GhostExcludedFromRace)();
  const char* (*GetCarName)(int n);  // index into the car list
  int (*HackCarIndex)();
  bool (*HackHornBall)();
  bool (*HackPaveTheWorld)();  // every ground the wheels touch is road
  float (*HackGripBoost)();
  float (*HackThrottleBoost)();

  // The AI.
  void (*AIBGUpdate)();
  void (*AIRefreshCarInfo)();
  void (*AIAddPlayerCar)(PhobRoot* car, int number);
  void (*AIAddNetCar)(PhobRoot* car, int number);
  void (*AIRemoveCar)(PhobRoot* car, int number);

  // The network game.
  bool (*MultiEnabled)();
  void (*MultiRaceUpdate)();
  void (*MultiSendCarStates)();
  bool (*MultiIsHumanCar)(int number);
  void (*MultiRegisterLocalCar)(PhobRoot* car, int number);
  void (*MultiUnregisterLocalCar)(PhobRoot* car);
  void (*MultiRegisterNetCar)(PhobRoot* car, int number);
  void (*MultiUnregisterNetCar)(PhobRoot* car);
};

// Installs the table (copied). A null entry is a panic that names it.
void PhysSetServices(const PhysServices& services);
// The installed table; a panic when none was installed.
const PhysServices& PhysGetServices();
bool PhysServicesInstalled();

// ---------------------------------------------------------------- object makers

// Builds a physics object from its creation record and its message offset.
typedef PhobRoot* (*PhobConstructor)(const PhobData* record, int message_offset);

// The classes that libraries above the physics own ('ACAR' the AI car,
// 'GCAR' the ghost car, 'NCAR' the network car) register their maker by
// tag at begin. Registering a tag the physics builds itself, or a tag that
// already has another maker, is a panic; a null maker removes the entry.
void PhysRegisterPhobMaker(uint32_t tag, PhobConstructor make);
// The maker registered for a tag whose class lives above the physics, or null.
PhobConstructor PhysRegisteredPhobMaker(uint32_t tag);

// The rest of what other folders may use: headers that may themselves include
// this one, so they come after its own declarations.
#include "physics/bind.h"
#include "physics/camera.h"
#include "physics/car.h"
#include "physics/carfile.h"
#include "physics/carmgr.h"
#include "physics/checkpt.h"
#include "physics/collide.h"
#include "physics/damper.h"
#include "physics/debugpages.h"
#include "physics/input.h"
#include "physics/localcar.h"
#include "physics/phobdyno.h"
#include "physics/phobroot.h"
#include "physics/phys_replay.h"
#include "physics/phys_vec.h"
#include "physics/phystask.h"
#include "physics/surface.h"
#include "physics/terrain.h"
#include "physics/torquecurve.h"
