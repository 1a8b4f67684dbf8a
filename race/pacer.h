// The race's flips on the physics' beat. A frame is drawn from the newest
// physics packet, and packets come once a period; a frame flipped as soon as
// it is drawn lands as late as its drawing took, so the flips wander with
// the drawing time. The pacer flips each frame a steady offset after its
// packet came instead: an offset that nearly every recent frame was ready
// within, rising quickly when frames grow heavier and falling slowly when
// they grow lighter. The first frame is flipped as soon as it is drawn and
// sets the first offset; a frame not ready by its time is flipped at once.
// All times are nanoseconds of one clock.
#pragma once

#include <cstdint>

class FramePacer {
 public:
  static constexpr int kHistory = 64;      // frames whose drawing times set the offset
  static constexpr int kOutliers = 2;      // of them, the slowest left out
  static constexpr int64_t kMarginNs = 1000000;  // above the slowest kept
  static constexpr int64_t kRiseNs = 1000000;    // the most the offset rises a frame
  static constexpr int64_t kFallNs = 125000;     // and falls

  explicit FramePacer(int64_t period_ns);

  // Forgets every frame (a new race, frames after a stop).
  void Reset();
  // The packet of the next frame was taken at now; queued when it was
  // already waiting (it came while the last frame was still busy).
  void Packet(int64_t now, bool queued);
  // The time to flip the frame of the last packet, which is ready at now:
  // now itself when it is late or no packet was taken.
  int64_t Due(int64_t now);

  int64_t offset_ns() const { return offset_; }  // -1 before the first frame
  int64_t packet_ns() const { return packet_; }
  int64_t period_ns() const { return period_; }
  // The latest offset: what is left of the period for the flip itself.
  int64_t max_offset_ns() const;

 private:
  int64_t period_;
  int64_t packet_ = 0;
  bool have_packet_ = false;
  bool pending_ = false;  // a packet taken whose frame is not yet due
  int64_t offset_;
  int64_t work_[kHistory] = {};
  int count_ = 0, next_ = 0;
};
