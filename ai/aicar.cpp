// The AI car: construction, reset, the per-tick sequence, housekeeping,
// force and impact reactions, note learning and the replay record.
#include "ai/aicar.h"

#include <cmath>
#include <cstring>

#include "ai/ai_api.h"
#include "ai/ai_local.h"
#include "ai/aicar_local.h"
#include "ai/drivers_local.h"
#include "ai/iline_local.h"
#include "ai/notes.h"
#include "physics/physics_api.h"
#include "useful/log.h"
#include "useful/random.h"
#include "useful/strcase.h"

using namespace pv;

namespace {

// Builds the computer-driven car on top of LocalCar and runs its tick. The constructor gathers
// driver record, racing line and learned notes for the car number; after that each Step counts the
// contacts of the tick before and calls Update, which sets the inputs ahead of LocalCar::Step.
// Update works in a fixed order: geometry, housekeeping, line position, neighbours and driving,
// with the aftershock and freeze reactions last so that they override what driving chose.
// ApplyForce and Impact leave start times, counters and marks behind, which later ticks act on.
const char* const kLabels[AI_LABEL_COUNT] = {
    "laptime slowdown", "meccaZERO",     "fouroff",      "begin",    "bump",      "freeze",
    "aftershock",       "hiatus",        "enter_hot",    "MPH",      "cold_apex", "check_brake",
    "water_cut",        "offground_cut", "panic_brake",  "VerySlow", "CONTACT",   "lat would",
    "latslam r",        "latslam l",     "squeezebrake", "lonslam",  "edgebrake", "CONTACT-FLIP"};
// Each label is one bit of the 32-bit labels_, which is also what the replay stores, so a 33rd
// name would have no bit.
static_assert(sizeof(kLabels) / sizeof(kLabels[0]) <= 32);

int g_ai_cars = 0;  // AI cars alive (physics task)

int EventHandler(const void* payload) {
  int kind, value, car;
  char text[33];
  // A replay file is outside input: a bad kind is skipped, never a stop.
  if (!AIEventParse(payload, &kind, &value, &car, text)) LogReport("AI replay event of kind %d skipped", kind);
  return AI_EVENT_SIZE;
}

void Check(bool ok, int line, const char* text) {
  if (!ok) LogAssert(line, "aicar", text);
}

}  // namespace

const char* AILabelName(int l) { return l >= 0 && l < AI_LABEL_COUNT ? kLabels[l] : "?"; }

// The payload is three 4-byte integers followed by 32 bytes of text. The copy gets its own
// terminator in a 33rd byte, because the text may fill all 32. The outputs are filled even when
// false is returned, which lets the handler report the bad kind.
bool AIEventParse(const void* p, int* kind, int* value, int* car, char text[33]) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  memcpy(kind, b, 4);
  memcpy(value, b + 4, 4);
  memcpy(car, b + 8, 4);
  memcpy(text, b + 12, 32);
  text[32] = 0;
  return *kind == 0 || *kind == 1;
}

PhobRoot* AICarMake(const PhobData* d, int off) { return new AICar(d, off); }

AICar::AICar(const PhobData* data, int off) : LocalCar(data, off) {
  Check(data->size >= (uint32_t)PLAYCAR_DATA_SIZE, __LINE__, "data->size >= sizeof(AICarData)");
  // One handler serves all AI cars: the first car alive installs it and the destructor of the last
  // one removes it.
  if (g_ai_cars++ == 0) PhysReplayInstallEventHandler(AI_EVENT, EventHandler);
  rec_ = *AIGetDriverRecord(car_number);
  track_ = rec_.track[AICurrentTrackIndex() & 15];
  if (StrCaseCmp(AICarName(car_number), rec_.car_name) != 0)
    LogReport("AICar[%d]: driving inappropriate car (%.31s != %.31s)", car_number, AICarName(car_number),
              rec_.car_name);
  steer_gain_ = track_.steer_gain;
  traction_flag_ = AIGetTrackParams(AICurrentTrackIndex()).traction;
  AIAddAICar(this, car_number);
  line_ = AILoadLine(car_number);
  if (line_ && line_->Count() > 0) {
    seg_.assign((size_t)line_->Count(), AISegNote());
    AINotes notes;
    bool have = false;
    // In replay the notes are not loaded, and speed and lateral stay at zero, just as when
    // AINotesLoad finds nothing.
    if (!PhysReplayPlayMode()) {
      char key[48];
      AILineKey(car_number, key, sizeof key);
      AINotesWant w{AIGetDriverForCar(car_number),
                    AIGetStrength(),
                    AICurrentTrackIndex(),
                    AICarName(car_number),
                    key,
                    &rec_,
                    &line_->Segments()};
      have = AINotesLoad(w, &notes);
    }
    for (int i = 0; i < line_->Count(); i++) {
      AISegNote& n = seg_[(size_t)i];
      if (have) {
        n.speed = notes.notes[(size_t)i].speed;
        n.lateral = notes.notes[(size_t)i].lateral;
      }
      // The look-ahead shrinks as the line bends: a bend of 0 gives 0.7, 0.025 gives 0.5, and 0.05
      // or more gives the minimum of 0.3.
      float b = 1.0f - 20.0f * line_->Seg(i).bend;
      n.look_factor = 0.3f + 0.4f * (b < 0 ? 0 : b > 1 ? 1 : b);
    }
  }
  // Two floats per proximity row, of which Update decays the first each racing tick. At least one
  // pair is kept when there are no rows.
  prox_info_.assign((size_t)(AIGetProxCount() > 0 ? AIGetProxCount() : 1) * 2, 0.0f);
  yaw_aid_ = true;
  SetTractionControl(AI_TRACTION_CONTROL);
  SetABS(2);
  clutch_help = true;
  // Has to come last: AIReset asserts that a line is loaded and clears marks in seg_ and
  // prox_info_, which must have their sizes by then.
  AIReset();
}

// The notes are saved first, while the car still has its line and its table entry; the line is
// freed last.
AICar::~AICar() {
  if (AIIsLearning() && !PhysReplayPlayMode()) AISaveCarNotes(*this, nullptr);
  if (--g_ai_cars == 0) PhysReplayUninstallEventHandler(EventHandler);
  AIRemoveCar(this, car_number);
  AIFreeLine(car_number);
}

void AICar::Reset() {
  LocalCar::Reset();
  AIReset();
}

void AICar::AIReset() {
  Check(line_ != nullptr && line_->Count() > 0, __LINE__, "line");
  const AITrackParams& tp = AIGetTrackParams(AICurrentTrackIndex());
  float now = PhysicsGetTime();
  merge_time_ = tp.grid_hold + tp.grid_step * (float)car_number;
  const ILSegRecord& last = line_->Seg(line_->Count() - 1);
  const ILSegRecord& first = line_->Seg(0);
  // The last segment's time is taken at its start, so the lap is closed with its length at the
  // mean of the last and first speeds. A time of 90 s, 20 m and speeds of 38 and 42 give 90 + 20 /
  // 40 = 90.5 s.
  float mean = 0.5f * (last.speed + first.speed);
  // A line whose speeds give no lap time is driven without a schedule.
  ideal_lap_ = mean > 0.1f ? last.time + last.length / mean : 0.0f;
  if (!std::isfinite(ideal_lap_)) ideal_lap_ = 0;
  // A negative lap_time in the driver's track entry means that the line's own lap time is the
  // goal.
  base_lap_ = track_.lap_time >= 0 ? track_.lap_time : ideal_lap_;
  target_lap_ = base_lap_;
  lap_ratio_ = ideal_lap_ > 0 ? target_lap_ / ideal_lap_ : 1.0f;
  progress_time_ = now;
  // Far enough in the past that each test of the form "now - start < duration" fails until a real
  // event sets the time.
  freeze_start_ = bump_start_ = shock_start_ = blend_start_ = -1000.0f;
  start_time_ = finish_time_ = 0;
  stuck_counter_ = 0;
  off_start_ = -1.0f;
  hiatus_ = 0;
  steer_bias_ = steer_state_ = steer_damp_ = lateral_shift_ = start_offset_ = 0;
  slowdown_ = 0;
  throttle_limit_ = 1;
  sched_error_ = 0;
  offground_cut_ = 0;
  first_tick_ = true;
  finished_ = false;
  last_lap_ = 0;
  ILineAccess::Reproject(line_);
  // Full projection at the car's place.
  line_->Track(place.origin, velocity);
  seg_index_ = line_->GetPosition().seg;
  progress_seg_ = seg_index_;
  std::fill(prox_info_.begin(), prox_info_.end(), 0.0f);
  // Only the marks of the current pass are cleared. The learned speed and lateral values and the
  // locks outlive a reset.
  for (AISegNote& n : seg_) n.hit = n.left_off = n.right_off = 0;
  labels_ = 0;
}

// The progress clock restarts along with the segment; otherwise time spent at the old place would
// count towards a reset at the new one.
void AICar::Replaced() {
  if (!line_) return;
  ILineAccess::Reproject(line_);
  line_->Track(place.origin, velocity);
  seg_index_ = progress_seg_ = line_->GetPosition().seg;
  progress_time_ = PhysicsGetTime();
}

void AICar::Step() {
  // The contacts of the tick before (the car's own step reports them).
  if (touch_car_ && !touched_car_) car_contacts_++;
  // Contacts are counted when they begin: touching a wall for ten ticks in a row adds one.
  if (touch_wall_ && !touched_wall_) wall_contacts_++;
  touched_car_ = touch_car_;
  touched_wall_ = touch_wall_;
  touch_car_ = touch_wall_ = false;
  float now = PhysicsGetTime();
  // Kept because Impact and Settle are given no time of their own and need one for their start
  // marks.
  now_ = now;
  Update(now);
  LocalCar::Step();
}

void AICar::Update(float now) {
  // The wrap at 65536 is a multiple of 16, 64 and 256, so the intervals in Housekeeping stay even
  // across it.
  tick_ = (tick_ + 1) & 0xffff;
  // Before the race runs, the car holds the brake and blips the throttle at random. Nothing below
  // happens yet, so first_tick_ is still set when racing starts.
  if (race_state < CAR_RACE_RACING) {
    float p = GetThrottle() >= 1.0f ? 0.5f : 0.3f;
    SetThrottle(RandomUniform() < p ? 1.0f : 0.0f);
    SetBrake(1.0f);
    return;
  }
  ComputeGeometry(now);
  // The driver acts on one tick in each period: with a period of 4, on ticks 3, 7, 11 and so on.
  // Between them the last inputs stand unless a reaction further down changes them.
  bool active = rec_.period <= 1 || (tick_ % rec_.period) + 1 == rec_.period;
  bool frozen = now - freeze_start_ < 2.0f + 2.0f * rec_.patience;
  if (active) labels_ = 0;
  for (size_t i = 0; i < prox_info_.size(); i += 2) prox_info_[i] *= rec_.prox_decay;
  if (first_tick_) {
    first_tick_ = false;
    // The clocks start at the first racing tick, so waiting on the grid does not count as lack of
    // progress. The hiatus of 13 keeps the first 13 segment changes from teaching any notes.
    start_time_ = progress_time_ = now;
    start_offset_ = geo.offset;
    hiatus_ = 13;
    shock_start_ = now - rec_.shock_time;
    blend_start_ = now - 12.0f;
  }
  Housekeeping(now, tick_);
  if (now - bump_start_ < rec_.bump_time) {
    Label(AIL_BUMP);
    SetTractionControl(0);
    yaw_aid_ = false;
  } else {
    SetTractionControl(geo.speed < 33.33f || traction_flag_ ? AI_TRACTION_CONTROL : 0);
    yaw_aid_ = fabsf(steer) > 0.015f && now - start_time_ >= 10.0f;
  }
  line_->Track(place.origin, velocity);
  int s = line_->GetPosition().seg;
  if (s >= 0 && s != seg_index_) {
    // Learning comes before seg_index_ moves on, because it works on the segment just left, whose
    // marks are now complete. The new segment then starts with its marks cleared.
    if (seg_index_ >= 0) LearnNotes();
    seg_index_ = s;
    AISegNote& n = seg_[(size_t)s];
    n.hit = n.left_off = n.right_off = 0;
    if (hiatus_ > 0) hiatus_--;
  }
  // Fresh records each tick, invalid until filled, so that a neighbour who has gone leaves nothing
  // behind.
  side = AISideRecord();
  ahead = AIAheadRecord();
  conflict = AIConflictRecord();
  Proximity(now);
  if (active && !frozen) {
    TargetPoint(now);
    Drive(now);
  }
  // A car the impact has all but stopped on loose ground drives off at
  // once: held there it only loses the time it needs to get back.
  if (now - shock_start_ < rec_.shock_time && AllWheelsLoose() && geo.speed < 3.0f) shock_start_ = -1000.0f;
  if (now - shock_start_ < rec_.shock_time) {
    Label(AIL_AFTERSHOCK);
    float v = front_steer_correction + steer;
    steer = v < -1 ? -1 : v > 1 ? 1 : v;
    SetThrottle(0);
    SetBrake(0.3f);
    // Moved along for as long as the shock lasts, so the blend is timed from its end and not from
    // the impact.
    blend_start_ = now;
  }
  if (frozen) {
    // Held still while frozen: a driven wheel that cannot turn would raise
    // the stuck flag again and again.
    Label(AIL_FREEZE);
    SetThrottle(0);
    SetBrake(1);
  }
  // Side marks of the segment the car is on.
  if (seg_index_ >= 0 && hiatus_ <= 0) {
    // Wheels 0 and 2 mark the left side, 1 and 3 the right, and a single wheel on loose ground is
    // enough.
    AISegNote& n = seg_[(size_t)seg_index_];
    if (SurfaceIsLoose(GetWheel(0).surface) || SurfaceIsLoose(GetWheel(2).surface)) n.left_off = 1;
    if (SurfaceIsLoose(GetWheel(1).surface) || SurfaceIsLoose(GetWheel(3).surface)) n.right_off = 1;
  }
  if (hiatus_ > 0) Label(AIL_HIATUS);
}

// Returns false when there is no Deity or it refuses. Line and progress clock are then untouched,
// so each caller sets its own delay before the next try.
bool AICar::RequestReset(float now) {
  Deity* d = DeityCurrent();
  if (d && d->ResetCar(car_number, this)) {
    resets_++;
    ILineAccess::Reproject(line_);
    line_->Track(place.origin, velocity);
    progress_time_ = now;
    return true;
  }
  return false;
}

bool AICar::AllWheelsLoose() const {
  for (int i = 0; i < WHEEL_MAX; i++)
    if (!SurfaceIsLoose(GetWheel(i).surface)) return false;
  return true;
}

void AICar::Housekeeping(float now, int tick) {
  const bool loose = AllWheelsLoose();
  if (loose && geo.speed < 31.11f) {
    blend_start_ = now;
    blend_side_ = geo.offset > 0 ? 1.0f : -1.0f;
  }
  // Every wheel on loose ground for 4 s: put back by the road (cars off
  // the road crawl, and one beached against the barrier waits for the
  // stuck test's 6 s and more); refused, the next try is 2 s later.
  if (loose) {
    if (off_start_ < 0)
      off_start_ = now;
    else if (now - off_start_ > 4.0f)
      off_start_ = RequestReset(now) ? -1.0f : off_start_ + 2.0f;
  } else {
    off_start_ = -1.0f;
  }
  if (tick % 16 == 0) Schedule();
  Deity* d = DeityCurrent();
  int lap = d ? d->GetLap(car_number) : 0;
  // Each new lap draws a new target within the spread: for a base of 90 s and a spread of 0.5, a
  // draw of 0 gives 89.5, 500 gives 90 and 1000 gives 90.5. Leaving lap 0 adds the track's extra
  // seconds for the first lap.
  if (lap != last_lap_) {
    float spread = track_.lap_spread;
    target_lap_ = base_lap_ + (spread > 0 ? -spread + 2.0f * spread * (float)RandomInt(1001) / 1000.0f : 0.0f);
    if (last_lap_ == 0) target_lap_ += AIGetTrackParams(AICurrentTrackIndex()).first_lap_add;
    last_lap_ = lap;
  }
  if (tick % 64 == 0) {
    bool wet_or_air = false, upside = row(place, 1).y < 0;
    for (int i = 0; i < WHEEL_MAX; i++) {
      const WheelView& w = GetWheel(i);
      wet_or_air = wet_or_air || w.surface == 14 || !w.contact;
    }
    int s = line_->GetPosition().seg;
    // Taking the clock back makes the limit of patience + 6 s come sooner. Each check adds a
    // second for a wheel in the air or on surface 14, and another for a car lying upside down.
    if (wet_or_air) progress_time_ -= 1.0f;
    if (upside) progress_time_ -= 1.0f;
    if (s == progress_seg_ || wet_or_air || upside) {
      if (now - progress_time_ > rec_.patience + 6.0f) {
        if (!RequestReset(now)) progress_time_ += 2.0f;
      }
    } else {
      progress_time_ = now;
    }
    // Read again instead of reusing s, since a reset just above may have moved the car to another
    // segment.
    progress_seg_ = line_->GetPosition().seg;
    bool stuck = false;
    for (int i = 0; i < WHEEL_MAX; i++) stuck = stuck || GetWheel(i).stuck;
    if (stuck) {
      freeze_start_ = now;
      SetBrake(1);
      SetThrottle(0);
      SetSteer(0);
      // After a granted reset the freeze is cut by 2 s: with a patience of 1 it lasts 2 s instead
      // of 4.
      if (geo.speed < 2.22f && RequestReset(now)) freeze_start_ = now - 2.0f;
    }
  }
  // Forces of class 110 add 1 each in ApplyForce, against a decay of 0.8 % per tick. One such
  // force every tick reaches 50 after about 64 ticks, and a slow car then asks for a reset.
  // Starting over at -100 keeps the same contact from asking again at once.
  if (geo.speed > 8.89f || stuck_counter_ < 50.0f) {
    stuck_counter_ *= 0.992f;
  } else {
    stuck_counter_ = -100.0f;
    RequestReset(now);
  }
  if (tick % 256 == 0) {
    // The lower the weight, the more often its flag comes up; a weight of 255 never sets it.
    flags[0] = rec_.apex_weight < RandomInt(255);
    flags[1] = rec_.relaxed_weight < RandomInt(255);
    flags[2] = rec_.third_weight < RandomInt(255);
  }
  if (slowdown_ > 0.05f) Label(slowdown_ > 0.5f ? AIL_VERY_SLOW : AIL_LAPTIME_SLOWDOWN);
}

void AICar::ApplyForce(const Point3D& force, const Point3D& point, int cls) {
  LocalCar::ApplyForce(force, point, cls);
  Point3D r = row(place, 0), f = row(place, 2);
  float side_f = dot(force, r), lon_f = dot(force, f);
  // Only a force that is more sideways than lengthwise moves the bias, and by a fixed step
  // whatever its strength.
  if (cls == 109 && fabsf(side_f) > fabsf(lon_f)) steer_bias_ += side_f > 0 ? 0.005f : -0.005f;
  if (cls == 110) {
    stuck_counter_ += 1.0f;
    // The bias steers towards the side the force comes from: clear it.
    if ((steer_bias_ > 0 && side_f < 0) || (steer_bias_ < 0 && side_f > 0)) steer_bias_ = 0;
  }
}

void AICar::Impact(const Point3D& impulse, const Point3D& point, int cls) {
  LocalCar::Impact(impulse, point, cls);
  float j = len(impulse);
  // With both factors at 1, an impulse of 2000 starts only the bump reaction, while 6000 starts
  // the aftershock as well.
  if (j > 5000.0f * rec_.shock_factor) shock_start_ = now_;
  if (j > 1500.0f * rec_.bump_factor) bump_start_ = now_;
  if (cls != 0 && cls != 109 && seg_index_ >= 0) {
    seg_[(size_t)seg_index_].hit = 1;
    // Saved now because the notes are learned when the car leaves the segment, and by then its
    // offset has changed.
    hit_offset_ = geo.offset;
  }
  // Raises the hiatus to 7 segment changes but never shortens a longer one, such as the 13 of the
  // start.
  if (cls == 109 && hiatus_ < 7) hiatus_ = 7;
  if (cls == CAR_BODY_CLASS) touch_car_ = true;
  if (cls == STATIC_CLASS) touch_wall_ = true;
}

void AICar::Settle() {
  LocalCar::Settle();
  blend_start_ = now_;
}

void AICar::YawControl(float* b) {
  if (!yaw_aid_) return;
  float sp = Speed();
  if (sp <= 0.889f) return;
  float wb = front_axle_z - rear_axle_z;
  if (wb <= 0.1f) return;
  // The yaw rate that the steered wheels ask for: speed times the tangent of the wheel angle over
  // the wheelbase. At 20 m/s, a tangent of 0.1 and 2.5 m this is 0.8 rad/s.
  float want = sp * tanf(steer * 0.93f * max_steer) / wb;
  float yaw = dot(angular_velocity, row(place, 1));
  float e = want - yaw;
  // Too little yaw brakes wheel 3 or 2 gently, too much brakes wheel 0 or 1 ten times as hard, the
  // sign of the yaw choosing the side. fmaxf keeps any stronger braking already asked for.
  if (yaw > 0.0f) {
    if (e > 0.0f)
      b[3] = fmaxf(b[3], e * 0.5f);
    else
      b[0] = fmaxf(b[0], -e * 5.0f);
  } else {
    if (-e > 0.0f)
      b[2] = fmaxf(b[2], -e * 0.5f);
    else
      b[1] = fmaxf(b[1], e * 5.0f);
  }
}

void AICar::LearnNotes() {
  if (hiatus_ > 0) return;
  int n = (int)seg_.size();
  int s = seg_index_;
  // The line is a closed lap, so neighbours wrap around. The second remainder is needed because
  // C++ gives negative ones: with 100 segments, four back from 1 is -3, which becomes 97.
  auto at = [&](int k) -> AISegNote& { return seg_[(size_t)(((s + k) % n + n) % n)]; };
  AISegNote& cur = at(0);
  // A hit lowers the speed notes of this segment and the four before it, more the further back
  // they lie: 0.62 here and 3.11 four segments earlier.
  if (cur.hit)
    for (int k = 0; k <= 4; k++)
      if (!at(-k).locked) at(-k).speed -= 0.6222f * (float)(k + 1);
  if (cur.hit || cur.left_off || cur.right_off) {
    float off = cur.hit ? hit_offset_ : geo.offset;
    // The lateral notes move against the offset at which it happened, by 0.25 here, then 0.17 and
    // 0.08 one and two segments away on either side.
    float b = off <= 0 ? 1.0f : -1.0f;
    for (int k = 0; k <= 2; k++) {
      for (int dir : {-1, 1}) {
        if (k == 0 && dir == 1) continue;
        AISegNote& x = at(dir * k);
        if (x.locked) break;
        // A note already beyond 4, or one that would have to turn back through zero, is locked
        // instead of being pushed to and fro. The lock also stops later speed changes. The break
        // leaves only the inner loop, so the next distance is still tried.
        if (fabsf(x.lateral) > 4.0f || (fabsf(x.lateral) > 0.1f && x.lateral * b < 0)) {
          x.locked = 1;
          break;
        }
        x.lateral += b * (float)(3 - k) / 12.0f;
      }
    }
  }
}

int AICar::ReplaySize() { return AICAR_REPLAY_SIZE; }

void AICar::WriteReplay(unsigned char* r) {
  LocalCar::WriteReplay(r);
  // These three values follow directly after LocalCar's record, so ReadReplay has to use the same
  // offsets and AICAR_REPLAY_SIZE has to leave room for 12 more bytes.
  memcpy(r + CAR_REPLAY_SIZE, &target_.x, 4);
  memcpy(r + CAR_REPLAY_SIZE + 4, &target_.z, 4);
  memcpy(r + CAR_REPLAY_SIZE + 8, &labels_, 4);
}

void AICar::ReadReplay(const unsigned char* a, const unsigned char* b, float t) {
  LocalCar::ReadReplay(a, b, t);
  // Target and labels are taken from the first record alone, without blending by t; label bits
  // could not be blended anyway.
  memcpy(&target_.x, a + CAR_REPLAY_SIZE, 4);
  memcpy(&target_.z, a + CAR_REPLAY_SIZE + 4, 4);
  memcpy(&labels_, a + CAR_REPLAY_SIZE + 8, 4);
}
