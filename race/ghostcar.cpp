// The ghost car: a see-through car that replays a stored lap beside the car
// it follows, restarting the lap each time that car starts a new one. It
// never collides.
#include <cmath>
#include <cstring>
#include <vector>

#include "physics/physics_api.h"
#include "race/ghost.h"
#include "race/ghost_local.h"
#include "sound/sound_api.h"
#include "useful/log.h"

namespace {

constexpr uint32_t GHOST_PLAY = 1;     // the lap is shown
constexpr uint32_t GHOST_PLAYING = 2;  // set by the step while shown
constexpr int GHOST_MESSAGE_SIZE = 400;
// The 60 bytes of a stored frame plus one for the number of the car whose lap is shown, at byte
// 60.
constexpr int GHOST_REPLAY_SIZE = 61;
// Far above the longest storable lap (14400 ticks), so without a target lap the first real lap
// offered is taken.
constexpr int NO_LAP = 1234567;

class GCar;
GCar* g_current = nullptr;

// Length of the three floats at byte 18 of a frame, copied out because 18 is not a multiple of 4.
float VelocityLength(const uint8_t* frame) {
  float v[3];
  memcpy(v, frame + 18, 12);
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Step drives the playback: a change in the followed car's lap count restarts the clock and takes
// over an offered lap, and the ticks since then choose the stored frames. Offer only notes a
// faster lap, so a lap is never swapped halfway through.
class GCar : public LocalCar {
 public:
  GCar(const PhobData* data, int message_offset) : LocalCar(data, message_offset) {
    g_current = this;
    memcpy(&follow_, PhobBytes(data) + 480, 4);
    source_ = car_number;
    // Sized once for the longest lap. GhostReset needs this done first, since Load copies into it.
    frames_.resize((size_t)GHOST_MAX_FRAMES * GHOST_FRAME_SIZE);
    GhostReset();
  }
  ~GCar() override {
    // A newer ghost car may have taken the slot, and it must stay registered.
    if (g_current == this) g_current = nullptr;
  }
  void Reset() override {
    Car::Reset();
    GhostReset();
  }
  void Step() override;
  void Common() override {
    // Comparing with the previous flags stops the sound once, when playing ends, and not at each
    // later call.
    if (flags & GHOST_PLAYING) {
      Car::Common();
    } else if (previous_flags_ & GHOST_PLAYING) {
      SoundStopCar(car_number);
    }
    previous_flags_ = flags;
    solidity = (flags & GHOST_PLAY) ? 0.3f : 0.0f;
  }
  int MessageSize() override { return GHOST_MESSAGE_SIZE; }
  void WriteMessage(unsigned char* area) override {
    Car::WriteMessage(area);
    unsigned char* m = area + message_offset;
    memcpy(m + 76, &speed_, 4);
    int32_t src = source_;
    memcpy(m + 396, &src, 4);
  }
  int ReplaySize() override { return GHOST_REPLAY_SIZE; }
  void WriteReplay(unsigned char* record) override {
    Car::WriteReplay(record);
    record[60] = (unsigned char)(signed char)source_;
  }
  void ReadReplay(const unsigned char* a, const unsigned char* b, float t) override {
    Car::ReadReplay(a, b, t);
    source_ = (signed char)a[60];
  }
  bool IsSolid() override { return false; }

  void Offer(const GhostLap* info, const uint8_t* frames, int car) {
    // Only a strictly faster lap replaces the best so far; an equal one is refused.
    if (info->ticks >= best_offered_) return;
    best_offered_ = info->ticks;
    pending_ = *info;
    // Only the pointer is kept. The frames are copied when Step sees the next lap start.
    pending_frames_ = frames;
    pending_car_ = car;
  }

 private:
  void Load(int car, const GhostLap& lap, const uint8_t* frames) {
    source_ = car;
    start_offset_ = lap.start_tick;
    lap_ticks_ = lap.ticks;
    // The clamp keeps the copy inside frames_, whatever count the lap carries.
    frame_count_ = std::min(std::max(lap.frame_count, 0), GHOST_MAX_FRAMES);
    memcpy(frames_.data(), frames, (size_t)frame_count_ * GHOST_FRAME_SIZE);
  }
  void GhostReset() {
    solidity = 0;
    speed_ = 0;
    flags = 0;
    int car;
    GhostLap lap;
    const uint8_t* frames;
    if (GhostGetTargetLap(&car, &lap, &frames)) {
      Load(car, lap, frames);
    } else {
      lap_ticks_ = NO_LAP;
      frame_count_ = 0;
      start_offset_ = 0;
    }
    pending_frames_ = nullptr;
    // No lap count of 0 or more equals -1, so the first Step already counts as a lap start.
    last_lap_ = -1;
    best_offered_ = lap_ticks_;
  }
  // The car between frames f and f + 1 of the stored lap.
  void SetFromFrames(int t) {
    // One frame covers 6 ticks: t = 20 gives frame 3, next 4, and a blend of 2/6. Past the last
    // pair the car stays where it was.
    int f = t / 6, next = f + 1;
    if (next >= frame_count_) return;
    float frac = (float)(t % 6) / 6.0f;
    const uint8_t* a = frames_.data() + (size_t)f * GHOST_FRAME_SIZE;
    const uint8_t* b = a + GHOST_FRAME_SIZE;
    uint32_t keep = flags;
    // The base reader is named outright: this class's own would read byte 60, which here belongs
    // to the following frame. The flags are put back so the play bits survive.
    Car::ReadReplay(a, b, frac);
    flags = keep;
    speed_ = frac * VelocityLength(b) + (1 - frac) * VelocityLength(a);
  }

  int follow_ = 0, source_ = 0;
  float speed_ = 0;
  int last_lap_ = -1, lap_ticks_ = NO_LAP, lap_start_ = 0, start_offset_ = 0;
  int best_offered_ = NO_LAP;
  GhostLap pending_{0, 0, 0};
  const uint8_t* pending_frames_ = nullptr;
  int pending_car_ = 0;
  std::vector<uint8_t> frames_;
  int frame_count_ = 0;
  uint32_t previous_flags_ = 0;
};

void GCar::Step() {
  Deity* d = DeityCurrent();
  int n = d ? d->GetLapsDone(follow_) : 0;
  if (n != last_lap_) {
    last_lap_ = n;
    lap_start_ = PhysicsGetTickCount();
    if (pending_frames_) {
      Load(pending_car_, pending_, pending_frames_);
      pending_frames_ = nullptr;
    }
    // Nothing is shown during the followed car's first lap, while its count is 0, nor when there
    // are no frames.
    if (n > 0 && frame_count_ != 0) flags |= GHOST_PLAY;
  }
  if (!(flags & GHOST_PLAY)) {
    if (PhobRoot* f = FindCar(follow_)) place = f->place;
  }
  // Clearing GHOST_PLAYING as well is what makes Common stop the car's sound.
  if (d && d->IsCarFinished(follow_)) flags &= ~(GHOST_PLAY | GHOST_PLAYING);
  if (flags & GHOST_PLAY) {
    flags |= GHOST_PLAYING;
    // Ticks into the stored part. With start_offset_ 12, the 10th tick of a lap gives -2 and holds
    // the first frame; from lap_ticks_ on the car is no longer moved.
    int e = PhysicsGetTickCount() - start_offset_ - lap_start_;
    if (e < 0)
      SetFromFrames(0);
    else if (e < lap_ticks_)
      SetFromFrames(e);
  }
  if (d) d->UpdateCar(car_number, this);
  update_counter++;
}

PhobRoot* MakeGhostCar(const PhobData* record, int message_offset) { return new GCar(record, message_offset); }

}  // namespace

void GCarOfferLap(const GhostLap* info, const uint8_t* frames, int car) {
  if (g_current) g_current->Offer(info, frames, car);
}

void GhostCarRegister() { PhysRegisterPhobMaker(PHOB_GCAR, MakeGhostCar); }
