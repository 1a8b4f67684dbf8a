// What the physics shares with the race above it: the race options, the
// referee's per-car status, the race state and the referee interface. The
// race world fills and implements them; the physics only calls them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class PhobRoot;
class CheckPoint;
class TimingLine;

// Cars in a race at most (car manager, physics, referees).
constexpr int MAX_CARS = 16;

// ---------------------------------------------------------------- options

enum { RE_ARCADE = 0, RE_INTERMEDIATE = 1, RE_SIMULATION = 2, RE_COUNT = 3 };
enum { GT_MORNING = 0, GT_NOON = 1, GT_NIGHT = 2, GT_COUNT = 3 };
enum { WEATHER_SUNNY = 0, WEATHER_RAINY = 1, WEATHER_SNOWY = 2, WEATHER_COUNT = 3 };
enum { FI_THECLOCK = 0, FI_THEPACK = 1, FI_IROC = 2, FI_COUNT = 4 };
enum {
  RT_SPRINT = 0,
  RT_SHORT = 1,
  RT_LONG = 2,
  RT_ENDURO = 3,
  RT_NORMAL_COUNT = 4,  // the types with a fixed lap count
  RT_AMATEUR = 4,
  RT_CLUB = 5,
  RT_PRO = 6,
  RT_GT = 7,
  RT_COUNT = 8,
};
enum {
  EV_RACE = 0,
  EV_ZEROTO60 = 1,
  EV_ZEROTO100 = 2,
  EV_QUARTERMILE = 3,
  EV_QUARTERMILEDRAG = 4,
  EV_TOZERO = 5,
  EV_SKIDPAD = 6,
  EV_COUNT = 7,
};
enum { GC_NONE = 0, GC_NORMAL = 1, GC_BESTEVER = 2, GC_BESTINCAR = 3, GC_CUSTOM = 4, GC_COUNT = 5 };
constexpr int AI_STRENGTH_COUNT = 8;

// Who drives a car of the race (car entries, the car manager).
enum { PLAYER_CAR = 0, AI_CAR = 1, NET_CAR = 2, GHOST_CAR = 3 };

// The race's options: 40 bytes, also stored in replays and sent in race
// proposals. The field names are the option keys of GAME and MULTI.
struct GameOptions {
  int32_t realism = 0;
  int32_t time_of_day = 0;
  int32_t weather = 0;
  int32_t field = 0;
  int32_t race_type = 0;
  int32_t laps = 0;
  int32_t event_type = 0;
  int32_t gc_type = 0;
  int32_t ai_strength = 0;  // option key opponent_strength
  uint8_t damage_on = 0;
  uint8_t is_reversed = 0;
  uint8_t pad[2] = {0, 0};
};
static_assert(sizeof(GameOptions) == 40);
static_assert(offsetof(GameOptions, laps) == 20);
static_assert(offsetof(GameOptions, ai_strength) == 32);
static_assert(offsetof(GameOptions, damage_on) == 36);
static_assert(offsetof(GameOptions, is_reversed) == 37);

// ---------------------------------------------------------------- status

// One car's race status as the referee publishes it (56 bytes in the
// physics packet at 68 + 56 x car number).
struct CarStatus {
  int32_t lap;       // 0 before the first crossing, 1 on the first lap, laps + 1 when finished
  int32_t sector;    // 1..4, 0 off the timing line
  int32_t position;  // 1 = leader
  float lap_time;    // seconds into the current lap
  float best_lap;    // 0.1 or less: none yet
  float last_lap;    // -0.1 after a reset
  float top_speed;   // m/s; 0.1 or less: none yet
  float gap_behind;
  int32_t car_behind;
  float gap_ahead;
  int32_t car_ahead;
  float spare[2];          // 0.0 and 1.0, carry nothing else
  int16_t cheat_mark;      // negative: the dashboard's cheater banner
  int16_t wrong_way_mark;  // negative: the wrong-way banner
};
static_assert(sizeof(CarStatus) == 56);
static_assert(offsetof(CarStatus, spare) == 44);
static_assert(offsetof(CarStatus, cheat_mark) == 52);

constexpr int PACKET_STATUS_OFFSET = 68;
constexpr int PACKET_COUNTDOWN_OFFSET = 60;

// ---------------------------------------------------------------- race state

enum { RACE_WAITING = 0, RACE_RUNNING = 1, RACE_OVER = 3 };

// One value for the whole program, read by both tasks; only referees write it.
int GetRaceState();
void SetRaceState(int state);

// ---------------------------------------------------------------- referee

// The race referee. Exactly one exists while the physics task runs; the
// slot order below is shared by every referee.
class Deity {
 public:
  explicit Deity(const GameOptions& options) : options(options) {}
  virtual ~Deity() {}
  virtual void SetStartTime(float physics_time) {}
  virtual void EndRace() { SetRaceState(RACE_OVER); }
  virtual bool Begin() { return true; }
  virtual void Tick() {}
  virtual void Restart() {}
  virtual void Finish() {}
  virtual bool Ok() { return true; }
  virtual int GetLapCount() { return 0; }
  virtual int GetCheckpointCount() { return 0; }
  virtual void FillHud(unsigned char* packet) {}
  virtual void AddLocalCar(int car, PhobRoot* obj) = 0;
  virtual void AddNetCar(int car, PhobRoot* obj) = 0;
  virtual void AddCheckpoint(CheckPoint* cp) = 0;
  virtual void UpdateCar(int car, PhobRoot* obj) = 0;
  // True when the car was put back on the track.
  virtual bool ResetCar(int car, PhobRoot* obj) { return false; }
  virtual bool IsCarFinished(int car) { return false; }
  // Position index 0 is the leader.
  virtual int GetCarAtPosition(int index) { return index; }
  // The car's lap counter, as CarStatus.lap: 0 before its first crossing of
  // the line, then the lap it is on, laps + 1 once finished.
  virtual int GetLap(int car) { return 0; }
  virtual float GetLapStartTime(int car) { return 0.0f; }
  // Packed position on the timing line (segment << 16 | fraction x 65535).
  virtual int GetLinePosition(int car) { return 0; }
  // The timing line the referee follows the car on, updated at every car
  // step; the car's AI reads it instead of tracking one of its own. Null
  // when the referee keeps none.
  virtual TimingLine* CenterLine(int car) { return nullptr; }
  virtual float GetTrackLength() { return 1.0f; }
  virtual float GetDistanceAt(int line_position) { return 0.0f; }

 private:
  // Nothing calls or overrides this; it holds its place in the slot order.
  virtual bool Reserved(int a, int b, int c) { return false; }

 public:
  // A 12-byte referee message from another machine.
  virtual void ApplyRemoteTime(const void* message) {}

  // Laps the car has completed (from the lap counter; not a slot).
  int GetLapsDone(int car) {
    int lap = GetLap(car);
    return lap > 1 ? lap - 1 : 0;
  }

  GameOptions options;
};

// The current referee or null; set by the race's factory, read by both tasks.
extern std::atomic<Deity*> g_deity;
inline Deity* DeityCurrent() { return g_deity.load(std::memory_order_acquire); }
