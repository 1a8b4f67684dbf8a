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

constexpr int AICAR_REPLAY_SIZE = 72;
constexpr int AI_EVENT = 4;          // replay event of an AI message
constexpr int AI_EVENT_SIZE = 44;    // int kind, int value, int car, char text[32]
constexpr int AI_LABEL_COUNT = 24;
// The traction control a computer car drives with: the level that also
// limits the drive while the tyres slide sideways, since the controller
// takes full throttle out of every slow bend.
constexpr int AI_TRACTION_CONTROL = 2;

// State labels of a tick, by bit.
enum AILabel {
  AIL_LAPTIME_SLOWDOWN, AIL_MECCA_ZERO, AIL_FOUROFF, AIL_BEGIN, AIL_BUMP, AIL_FREEZE, AIL_AFTERSHOCK, AIL_HIATUS,
  AIL_ENTER_HOT, AIL_MPH, AIL_COLD_APEX, AIL_CHECK_BRAKE, AIL_WATER_CUT, AIL_OFFGROUND_CUT, AIL_PANIC_BRAKE,
  AIL_VERY_SLOW, AIL_CONTACT, AIL_LAT_WOULD, AIL_LATSLAM_R, AIL_LATSLAM_L, AIL_SQUEEZEBRAKE, AIL_LONSLAM,
  AIL_EDGEBRAKE, AIL_CONTACT_FLIP,
};
const char* AILabelName(int label);

// The pedals for the speed over the target: `hot` near a corner entry,
// `hard` a hot entry without the relaxed-entry flag. When `set`, throttle
// and brake replace the driving state's (before the throttle scale); the
// label shown, or -1.
struct AIPedals {
  bool set = false;
  float throttle = 1, brake = 0;
  int label = -1;
};
AIPedals AISpeedPedals(float over, bool hot, bool hard, bool finished, float bias);

// One learned note per segment of the racing line.
struct AISegNote {
  uint8_t hit = 0, left_off = 0, right_off = 0, locked = 0;
  float speed = 0, lateral = 0;
  float look_factor = 0.5f;  // look-ahead time factor
};

// A replay's AI message (event 4); kinds other than 0 and 1 are refused.
bool AIEventParse(const void* payload44, int* kind, int* value, int* car, char text[33]);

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

class AICar : public LocalCar {
 public:
  AICar(const PhobData* data, int message_offset);
  ~AICar() override;
  void Reset() override;
  void Step() override;
  int ReplaySize() override { return AICAR_REPLAY_SIZE; }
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
  int Resets() const { return resets_; }
  // Contacts begun with another car and with a wall or object (one that
  // lasts several ticks counts once).
  int CarContacts() const { return car_contacts_; }
  int WallContacts() const { return wall_contacts_; }
  const std::vector<AISegNote>& Notes() const { return seg_; }
  // After the car was placed elsewhere: its line is searched from there.
  void Replaced();
  // Drives one tick of the controller with the state set (tests).
  void DriveForTest(float now) { Drive(now); }
  float over_for_test = 0;

  // Per-tick values, public for the controller's parts and tests.
  struct Geometry {
    float speed = 0, half_width = 10, offset = 0, offset_change = 0, norm_offset = 0;
    ILVec ahead, normal{1, 0}, finish_vel, side_vec;
    float line_offset = 0;  // from its own racing line
    Point3D fwd{0, 0, 1}, right{1, 0, 0};
  } geo;
  AISideRecord side;
  AIAheadRecord ahead;
  AIConflictRecord conflict;
  bool flags[3] = {};  // personality: apex lift, relaxed entry, third
  float now_ = 0;

 private:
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
};

// The racing line of each car: the line search's key ("<driver><strength>
// <track index>" in hex and the car code), the search itself (the driver's
// "*notes\<key>.ilq", "<key>.ilg", then "default.ili", or on a reversed
// track "rdefault.ili" or "default.ili" loaded reversed), and the table.
void AILineKey(int car, char* out, int size);
bool AILineSearch(int car, ResIdealLine* line);
ILine* AILoadLine(int car);  // null when no line loads
void AIFreeLine(int car);
// Nothing in the game calls this; kept with the rest of the interface.
ILine* AIGetLine(int car);

// The factory's entry for 'ACAR'.
PhobRoot* AICarMake(const PhobData* record, int message_offset);
