// The computer-driven car: a local car whose inputs are worked out once per
// physics tick from its racing line, its driver's record, its neighbours and
// its race situation (creation tag 'ACAR').
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ai/drivers.h"
#include "ai/iline.h"
#include "physics/physics_api.h"

class AICar : public LocalCar {
 public:
  AICar(const PhobData* data, int message_offset);
  ~AICar() override;
  void Reset() override;
  void Step() override;
  int ReplaySize() override;
  void ReadReplay(const unsigned char* a, const unsigned char* b, float t) override;
  void WriteReplay(unsigned char* record) override;
  void ApplyForce(const Point3D& force, const Point3D& point, int cls) override;
  void Impact(const Point3D& impulse, const Point3D& point, int cls) override;
  void YawControl(float* brakes) override;
  void Settle() override;

  // What tests and the debug view read.
  const ILine* Line() const { return line_; }
  // The timing line its geometry comes from: the referee's, else its own
  // (null before the first racing tick).
  const TimingLine* CenterLine() const { return center_; }
  const AIDriverRecord& Record() const { return rec_; }
  uint32_t Labels() const { return labels_; }
  float TargetSpeed() const { return target_speed_; }
  ILVec TargetPoint() const { return target_; }
  float Slowdown() const { return slowdown_; }
  float TargetLapTime() const { return target_lap_; }
  float IdealLapTime() const { return ideal_lap_; }

  // Per-tick values, public for the controller's parts and tests.
  struct Geometry {
    float speed = 0, half_width = 10, offset = 0;
    ILVec ahead, normal{1, 0}, side_vec;
    Point3D fwd{0, 0, 1}, right{1, 0, 0};
  } geo;
  bool flags[3] = {};  // personality: apex lift, relaxed entry, third

 private:
  friend struct AICarAccess;

  // One learned note per segment of the racing line.
  struct AISegNote {
    uint8_t hit = 0, left_off = 0, right_off = 0, locked = 0;
    float speed = 0, lateral = 0;
    float look_factor = 0.5f;  // look-ahead time factor
  };
  // The rest of the tick's geometry, the controller's own.
  struct OwnGeometry {
    float offset_change = 0, norm_offset = 0;
    float line_offset = 0;  // from its own racing line
    ILVec finish_vel;
  };

  // After the car was placed elsewhere: its line is searched from there.
  void Replaced();

  // What the controller records of its neighbours in one tick.
  struct AISideRecord {
    float lat = 0, lat_close = 0, lon = 0, lon_close = 0;
    bool behind = false, valid = false, squeeze = false;
  };
  struct AIAheadRecord {
    float dist = 0, close = 0;
    bool valid = false;
  };
  struct AIConflictRecord {
    float t = 0, pred = 0, pass = 0;
    bool valid = false, second = false;
  };

  void AIReset();
  void Update(float now);
  void Housekeeping(float now, int tick);
  void ComputeGeometry(float now);
  void TargetPoint(float now);
  void Drive(float now);
  void Proximity(float now);
  void SideTest(int other, const float d[2], const float dv[2]);
  bool LineConflictTest(int other, const Car* o, float now);
  void Schedule();
  void LearnNotes();
  void Label(int l) { labels_ |= 1u << l; }
  float Interp(size_t field_offset) const;
  void Freeze(float now) { freeze_start_ = now; }
  bool RequestReset(float now);
  bool AllWheelsLoose() const;

  AIDriverRecord rec_;
  AITrackEntry track_;
  float steer_gain_ = 1;
  int traction_flag_ = 0;
  ILine* line_ = nullptr;
  TimingLine* center_ = nullptr;
  std::unique_ptr<TimingLine> own_center_;  // when the referee keeps no line for the car
  std::vector<AISegNote> seg_;
  std::vector<float> prox_info_;
  bool first_tick_ = true, yaw_aid_ = true, finished_ = false;
  float progress_time_ = 0, freeze_start_ = -1000, bump_start_ = -1000, shock_start_ = -1000;
  float blend_start_ = -1000, blend_side_ = 1, start_time_ = 0, finish_time_ = 0, finish_side_ = 1;
  float stuck_counter_ = 0, start_offset_ = 0, merge_time_ = 0;
  float off_start_ = -1;  // since when every wheel is on loose ground; -1: not
  int hiatus_ = 0, seg_index_ = -1, progress_seg_ = -1, last_lap_ = 0, resets_ = 0;
  int car_contacts_ = 0, wall_contacts_ = 0;
  bool touch_car_ = false, touch_wall_ = false, touched_car_ = false, touched_wall_ = false;
  float target_lap_ = 0, base_lap_ = 0, lap_ratio_ = 1, ideal_lap_ = 0, sched_error_ = 0;
  float slowdown_ = 0, throttle_limit_ = 1, lateral_shift_ = 0, steer_bias_ = 0, steer_state_ = 0, steer_damp_ = 0;
  float offground_cut_ = 0, hit_offset_ = 0;
  ILVec target_, target_vel_;
  float target_speed_ = 0, target_local_x_ = 0, target_local_z_ = 1;
  uint32_t labels_ = 0;
  int tick_ = 0;
  AISideRecord side;
  AIAheadRecord ahead;
  AIConflictRecord conflict;
  OwnGeometry own_geo_;
  float now_ = 0;
};

// The factory's entry for 'ACAR'.
PhobRoot* AICarMake(const PhobData* record, int message_offset);
