// The least of the race world, its referee and the network game that the
// physics needs until those exist. Every function is a weak definition so that
// the real one replaces it without further edits.
#pragma once

#include <atomic>
#include <cstdint>

class PhobRoot;
class CheckPoint;

struct GameOptions {
  int32_t event_type = 0;
  int32_t realism = 0;
  bool damage_on = false;
};

// The race referee.
class Deity {
 public:
  virtual ~Deity() {}
  virtual void EndRace() { race_state = 3; }
  virtual void Begin() {}
  virtual void Tick() {}
  virtual void Restart() {}
  virtual void Finish() {}
  virtual void FillHud(unsigned char* packet) {}
  virtual void AddLocalCar(int car, PhobRoot* obj) {}
  virtual void AddNetCar(int car, PhobRoot* obj) {}
  virtual void AddCheckpoint(CheckPoint* cp) {}
  virtual void UpdateCar(int car, PhobRoot* obj) {}
  virtual bool ResetCar(int car, PhobRoot* obj) { return false; }
  virtual bool IsCarFinished(int car) { return false; }
  virtual int GetLapsDone(int car) { return 0; }
  virtual int GetLinePosition(int car) { return 0; }
  std::atomic<int> race_state{0};
};

// The current referee; read by both tasks.
extern std::atomic<Deity*> g_deity;
inline Deity* DeityCurrent() { return g_deity.load(std::memory_order_acquire); }

typedef Deity* (*DeityMaker)(const GameOptions* options);
// Tests choose the referee the factory makes (null: the base referee).
void DeitySetMaker(DeityMaker maker);

Deity* DeityFactory(const GameOptions* options);
void DeityDestroy();
void RecordClearLists();
int GetRaceState();

const GameOptions* WorldGameOptions();
void WorldSetGameOptions(const GameOptions* options);
bool GhostExcludedFromRace();
const char* GetCarName(int n);
int HackCarIndex();
// Developer switch: the horn fires the car's horn ball.
bool HackHornBall();
// Developer switches: the player's grip and throttle factors (1 when off).
float HackGripBoost();
float HackThrottleBoost();

bool MultiEnabled();
void MultiRaceUpdate();
void MultiSendCarStates();
