// The test track's referees: acceleration runs from a staging sequence
// (0-60 mph, quarter mile) and stopping distances from 60 mph.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "physics/physics_api.h"
#include "race/records.h"
#include "race/records_local.h"
#include "race/referee.h"
#include "race/referee_local.h"
#include "useful/log.h"

namespace {

// Times test runs of car 0 and reports them to the records and the HUD. DragDeity steps through
// staging, ready, go and running as the car's timing point crosses the gates, and a run ends at a
// speed or at the finish gate. BrakeDeity needs no gates: it watches the speed alone and measures
// the distance from 60 mph to a stop. Both advance in UpdateCar, keep their last and best results
// until Restart, and are created by the two functions at the end.
constexpr float kSixtyMphSq = 711.1111f;  // (26.667 m/s)^2
constexpr float kBrakeArm = 26.666666f;
// Slightly below kBrakeArm, so the speed that arms a run cannot also start it; the car has to slow
// down first.
constexpr float kBrakeStart = 26.666664f;
// One sixtieth of kBrakeArm, so 1 mph on the same scale.
constexpr float kStopped = 0.4444444f;
constexpr float kStripRepeat = 1000.0f;

// These values also go out to the HUD as the status sector.
enum { DRAG_STAGING = 0, DRAG_READY = 1, DRAG_GO = 2, DRAG_RUNNING = 3 };

void PutStatus(unsigned char* packet, const CarStatus& s, int32_t countdown) {
  memcpy(packet + PACKET_STATUS_OFFSET, &s, sizeof s);
  memcpy(packet + PACKET_COUNTDOWN_OFFSET, &countdown, 4);
}

// A best of 0.1 or less counts as not set yet. After Restart it is 0, so a first time of 14.2 is
// taken as it is; a plain minimum would stay at 0 for good.
void Best(float* best, float v, bool smallest) {
  if (*best <= 0.1f)
    *best = v;
  else
    *best = smallest ? std::min(*best, v) : std::max(*best, v);
}

class DragDeity : public Deity {
 public:
  DragDeity(const GameOptions& o, bool to_finish) : Deity(o), to_finish_(to_finish) {}

  virtual float GetTimeLimit() { return 60.0f; }
  bool IsFinishReached(Car* car) {
    // Without a finish gate the run ends on speed in whatever direction; comparing squares saves
    // the square root.
    if (!to_finish_) {
      const Point3D& v = car->velocity;
      return v.x * v.x + v.y * v.y + v.z * v.z > kSixtyMphSq;
    }
    return finish_ && finish_->IsCrossed(prev_, cur_);
  }

  void AddLocalCar(int n, PhobRoot* obj) override {
    if (n != 0) LogPanic("DragDeity: carno == 0 (%d)", n);
    car_ = dynamic_cast<Car*>(obj);
    if (!car_) return;
    // Both points start at the car, so the first UpdateCar tests a real movement and not a line
    // from the world origin.
    prev_ = cur_ = RefereeTimingPoint(car_);
    start_pos_ = car_->place.origin;
    // The height component is dropped, so ResetCar puts the car back on a level heading.
    heading_ = Point3D{car_->place.m[6], 0, car_->place.m[8]};
  }
  // A network car cannot take part: refused at the boundary, not fatal.
  void AddNetCar(int n, PhobRoot*) override { LogReport("DragDeity does not support NetCars (car %d ignored)", n); }
  void AddCheckpoint(CheckPoint* cp) override {
    // The gates are told apart by order of arrival alone: pre-start, start, finish. Further ones
    // are counted and logged but not used.
    int k = checkpoints_++;
    if (k == 0)
      pre_start_ = cp;
    else if (k == 1)
      start_ = cp;
    else if (k == 2)
      finish_ = cp;
    else
      LogReport("Bad checkpoint: %d", checkpoints_);
  }
  // The finish gate is required even for the run to 60 mph, which does not test it.
  bool Begin() override { return pre_start_ && start_ && finish_; }
  void Restart() override {
    runs_ = 0;
    state_ = DRAG_STAGING;
    last_time_ = last_speed_ = 0;
    best_time_ = best_speed_ = 0;
    SetRaceState(RACE_RUNNING);
  }
  int GetLapCount() override { return runs_; }
  int GetCheckpointCount() override { return checkpoints_; }
  int GetLap(int car) override { return car == 0 ? Status().lap : 0; }
  bool ResetCar(int, PhobRoot* obj) override {
    Car* car = dynamic_cast<Car*>(obj);
    // Drops a run in progress without recording it; the run count and the bests stay. No start
    // time is needed, since staging does not read state_time_.
    state_ = DRAG_STAGING;
    if (car) car->PlaceCar(start_pos_, heading_);
    return true;
  }
  void UpdateCar(int n, PhobRoot* obj) override;
  void FillHud(unsigned char* packet) override {
    // The countdown is -1 in staging, 1 while waiting for the go, and 0 from the go onwards.
    int32_t c = state_ == DRAG_STAGING ? -1 : (state_ == DRAG_READY ? 1 : 0);
    PutStatus(packet, Status(), c);
  }

  CarStatus Status() const {
    CarStatus s{};
    s.lap = runs_ + (state_ == DRAG_RUNNING ? 1 : 0);
    s.sector = state_;
    s.position = 1;
    s.lap_time = state_ == DRAG_RUNNING ? PhysicsGetTime() - state_time_ : last_time_;
    s.best_lap = best_time_;
    s.top_speed = best_speed_;
    s.last_lap = last_time_;
    s.spare[1] = 1.0f;
    return s;
  }

 private:
  bool Crossed(CheckPoint* g) const { return g && g->IsCrossed(prev_, cur_); }
  // Stamps the moment of entry, from which the 3 s waits, the time limit and the run time are
  // counted.
  void Enter(int state, float now) {
    state_ = state;
    state_time_ = now;
  }

  bool to_finish_;
  Car* car_ = nullptr;
  Point3D prev_{}, cur_{}, start_pos_{}, heading_{0, 0, 1};
  CheckPoint *pre_start_ = nullptr, *start_ = nullptr, *finish_ = nullptr;
  int checkpoints_ = 0, runs_ = 0, state_ = DRAG_STAGING;
  float state_time_ = 0, last_time_ = 0, last_speed_ = 0, best_time_ = 0, best_speed_ = 0;
};

void DragDeity::UpdateCar(int n, PhobRoot* obj) {
  Car* car = dynamic_cast<Car*>(obj);
  if (n != 0 || !car || !start_ || !pre_start_) return;
  float now = PhysicsGetTime();
  cur_ = RefereeTimingPoint(car);
  // The strip repeats every 1000 m: keep the car on the stretch round the gates.
  float u = start_->a.z - 50.0f;
  float shift = 0;
  if (car->place.origin.z > u + kStripRepeat)
    shift = -kStripRepeat;
  else if (car->place.origin.z < u)
    shift = kStripRepeat;
  // With the start gate at z = 200 the stretch is 150 to 1150: a car at 1151 moves to 151. Both
  // timing points move with it, otherwise the segment between them would span 1000 m and cross
  // gates the car did not reach.
  if (shift != 0) {
    car->place.origin.z += shift;
    cur_.z += shift;
    prev_.z += shift;
  }
  switch (state_) {
    case DRAG_STAGING:
      if (Crossed(pre_start_)) {
        RefereePlay("ready.sfx");
        Enter(DRAG_READY, now);
      }
      break;
    case DRAG_READY:
      // Tested before the wait, so crossing in the very step that completes the 3 s is still a
      // false start.
      if (Crossed(start_)) {
        RefereePlay("false.sfx");
        Enter(DRAG_STAGING, now);
      } else if (now - state_time_ >= 3.0f) {
        RefereePlay("go.sfx");
        Enter(DRAG_GO, now);
      }
      break;
    case DRAG_GO:
      // The clock starts when the car crosses the start gate, not at the go signal, so reaction
      // time is not measured. A car that waits 3 s has to stage again.
      if (Crossed(start_))
        Enter(DRAG_RUNNING, now);
      else if (now - state_time_ >= 3.0f)
        Enter(DRAG_STAGING, now);
      break;
    case DRAG_RUNNING:
      // Checked before the finish, so a run that reaches the limit is dropped without a record.
      if (now - state_time_ >= GetTimeLimit()) {
        Enter(DRAG_STAGING, now);
      } else if (IsFinishReached(car)) {
        float t = now - state_time_;
        float v = car->Speed();
        // Counted before the records are written, so the first run is number 1.
        runs_++;
        last_time_ = t;
        last_speed_ = v;
        Best(&best_time_, t, true);
        Best(&best_speed_, v, false);
        RecordAddStage(0, runs_, 1, t);
        RecordAddLap(0, runs_, t, v);
        Enter(DRAG_STAGING, now);
      }
      break;
    default:
      LogPanic("Unknown state: %d", state_);
  }
  // Must come last: the next step's segment starts where this one ended, so no gate slips between
  // two steps.
  prev_ = cur_;
}

enum { BRAKE_IDLE = 0, BRAKE_ARMED = 1, BRAKE_BRAKING = 2 };

// Arms above 60 mph, starts measuring once the speed falls back to it, and finishes at walking
// pace or less. The results are metres, although they travel in the time fields of the status and
// the records.
class BrakeDeity : public Deity {
 public:
  explicit BrakeDeity(const GameOptions& o) : Deity(o) {}
  void AddLocalCar(int, PhobRoot*) override {}
  void AddNetCar(int n, PhobRoot*) override { LogReport("BrakeDeity does not support NetCars (car %d ignored)", n); }
  void AddCheckpoint(CheckPoint*) override {}
  void Restart() override {
    state_ = BRAKE_IDLE;
    runs_ = 0;
    last_ = current_ = best_ = 0;
    SetRaceState(RACE_RUNNING);
  }
  int GetLapCount() override { return runs_; }
  int GetLap(int car) override { return car == 0 ? runs_ + (state_ == BRAKE_BRAKING ? 1 : 0) : 0; }
  void UpdateCar(int n, PhobRoot* obj) override {
    Car* car = dynamic_cast<Car*>(obj);
    if (n != 0 || !car) return;
    float v = car->Speed();
    if (state_ == BRAKE_IDLE) {
      if (v > kBrakeArm) state_ = BRAKE_ARMED;
    } else if (state_ == BRAKE_ARMED) {
      if (v <= kBrakeStart) {
        state_ = BRAKE_BRAKING;
        from_ = car->place.origin;
        current_ = 0;
      }
    } else {
      Point3D p = car->place.origin;
      float dx = p.x - from_.x, dy = p.y - from_.y, dz = p.z - from_.z;
      // Straight-line distance from where braking began, not the path driven, so a swerve adds
      // little.
      current_ = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (v <= kStopped) {
        state_ = BRAKE_IDLE;
        last_ = current_;
        runs_++;
        Best(&best_, last_, true);
        RecordAddStage(0, runs_, 1, last_);
        // The speed passed is the constant 60 mph, because that is where each measured stop
        // begins.
        RecordAddLap(0, runs_, last_, kBrakeArm);
      }
    }
  }
  void FillHud(unsigned char* packet) override {
    CarStatus s{};
    s.lap = GetLap(0);
    s.sector = state_;
    s.position = 1;
    s.lap_time = state_ == BRAKE_BRAKING ? current_ : last_;
    s.best_lap = best_;
    s.last_lap = last_;
    s.spare[1] = 1.0f;
    PutStatus(packet, s, state_ == BRAKE_IDLE ? -1 : (state_ == BRAKE_ARMED ? 1 : 0));
  }

 private:
  int state_ = BRAKE_IDLE, runs_ = 0;
  float last_ = 0, current_ = 0, best_ = 0;
  Point3D from_{};
};

}  // namespace

// Event types other than the quarter mile get the run that ends at 60 mph.
Deity* RefereeMakeDrag(const GameOptions& o) { return new DragDeity(o, o.event_type == EV_QUARTERMILE); }
Deity* RefereeMakeBrake(const GameOptions& o) { return new BrakeDeity(o); }
