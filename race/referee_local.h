// The referees' own parts: the messages from other machines, the hook
// table, the test track's referees and the circuit race's referee.
#pragma once

#include "race/referee.h"

// ---------------------------------------------------------------- messages

constexpr uint8_t REFEREE_LAP_SPLIT = 250;

void RefereeMessageFromBytes(const uint8_t* in12, RefereeMessage* m);
// May a message from another machine be applied? Its car must be one of the
// race's remote cars (bit n of remote_cars), its lap 1..laps, its split 1..4
// or 250, its time finite and positive, its speed finite.
bool RefereeMessageCheck(const RefereeMessage& m, int car_count, uint32_t remote_cars, int laps);

// ---------------------------------------------------------------- hooks
// Installs the table (copied); an entry left empty stops the game, named.
// A referee used before the table is installed is a panic.
void RefereeSetHooks(const RefereeHooks& hooks);
// A start sound through the table.
void RefereePlay(const char* name);

// The test track's referees: 0-60 mph or quarter mile (by the event type),
// and the stop from 60 mph.
Deity* RefereeMakeDrag(const GameOptions& options);
Deity* RefereeMakeBrake(const GameOptions& options);

// ---------------------------------------------------------------- circuit race

constexpr float RACE_START_DELAY = 3.5f;
constexpr float RESET_SPACING = 7.0f;

class RaceDeity : public Deity {
 public:
  explicit RaceDeity(const GameOptions& options);
  ~RaceDeity() override;

  void SetStartTime(float t) override;
  bool Begin() override;
  void Tick() override;
  void Restart() override;
  void Finish() override;
  int GetLapCount() override { return laps_; }
  int GetCheckpointCount() override { return checkpoints_; }
  void FillHud(unsigned char* packet) override;
  void AddLocalCar(int car, PhobRoot* obj) override;
  void AddNetCar(int car, PhobRoot* obj) override;
  void AddCheckpoint(CheckPoint*) override { checkpoints_++; }
  void UpdateCar(int car, PhobRoot* obj) override;
  bool ResetCar(int car, PhobRoot* obj) override;
  bool IsCarFinished(int car) override;
  int GetCarAtPosition(int index) override;
  int GetLap(int car) override;
  float GetLapStartTime(int car) override;
  int GetLinePosition(int car) override;
  TimingLine* CenterLine(int car) override { return Line(car); }
  float GetTrackLength() override;
  float GetDistanceAt(int line_position) override;
  void ApplyRemoteTime(const void* message) override;

  // For tests and the dashboard.
  const CarStatus* Status(int car) const;
  int CarCount() const { return car_count_; }
  TimingLine* Line(int car);
  // The countdown value FillHud writes.
  int Countdown() const;
  // Is the car off its line by the reset rule (lost, or beyond half the width)?
  bool OffLine(int car);

  static RaceDeity* Current();

 private:
  struct CarRecord {
    Point3D prev{}, cur{};
    float last_crossing = 0, lap_start = 0, lap_top_speed = 0, last_lap_time = 0, split_start = 0;
    int32_t packed = 0;
    bool finished = false, remote = false, ghost = false, present = false;
    bool must_finish = false;
    uint8_t visited = 0;      // sectors seen since the last crossing (bit per sector)
    float back_distance = 0;  // metres driven backwards along the line
    CarStatus status{};
    std::unique_ptr<TimingLine> line;
    Car* car = nullptr;
    PhobRoot* obj = nullptr;
  };
  void AddCar(int n, PhobRoot* obj, bool remote);
  void ResetRecord(int n);
  void Rank();
  void GridOrder();
  void RecordSplit(int n, int lap, int split, float t);
  void RecordLap(int n, int lap, float t, float speed);
  void CompleteLap(int n, float now);
  void WatchDirection(int n);
  bool Network() const;

  int laps_ = 0;
  int car_count_ = 0;
  int checkpoints_ = 0;
  CarRecord cars_[MAX_CARS];
  float reset_ring_[4] = {-1000.0f, -1000.0f, -1000.0f, -1000.0f};
  int reset_next_ = 0;
  int standings_[MAX_CARS] = {};
  float start_time_ = 0, time_left_ = 0, next_check_ = 0;
  bool start_pending_ = false, player_finished_ = false;
  int sectors_ = 0;  // the highest sector of the line
};

// Where a car is put back: d moved back 7 m at a time (wrapping at the line's
// start) until it is 7 m from each of the four recent places.
float RefereeResetDistance(float d, float len, const float ring[4]);

// The point fixed in the car body carried to world coordinates.
Point3D RefereeTimingPoint(Car* car);
