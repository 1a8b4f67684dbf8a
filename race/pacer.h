// The race's flips on the physics' beat. A frame is drawn from the newest
// physics packet, and packets come once a period; a frame flipped as soon as
// it is drawn lands as late as its drawing took, so the flips wander with
// the drawing time. The pacer flips each frame a steady offset after the
// beat of the packets instead: the latest offset that leaves the flip its
// room in the period, so that every frame drawn within it is flipped on the
// beat, the heaviest of a race as well as the lightest (a frame as much
// slower than the ones before it as the offset allows cannot be foreseen).
// The beat follows the packets' arrivals slowly, so a packet that comes a
// little late (the physics woken late) is still flipped on the beat when its
// frame is ready in time. The first frame is flipped as soon as it is drawn
// and sets the beat and the first offset, which then rises to the latest by
// kRiseNs a frame; a frame not ready by its time is flipped at once.
// All times are nanoseconds of one clock.
#pragma once

#include <cstdint>

class FramePacer {
 public:
  static constexpr int kFollow = 8;            // the beat moves by 1/kFollow of a packet's lateness
  static constexpr int64_t kRiseNs = 1000000;  // the most the offset rises a frame

  explicit FramePacer(int64_t period_ns);

  // Forgets every frame (a new race, frames after a stop).
  void Reset();
  // The packet of the next frame was taken at now; queued when it was
  // already waiting (it came while the last frame was still busy), and then
  // it is taken to have come on its beat.
  void Packet(int64_t now, bool queued);
  // The time to flip the frame of the last packet, which is ready at now:
  // now itself when it is late or no packet was taken.
  int64_t Due(int64_t now);

  int64_t offset_ns() const { return offset_; }  // -1 before the first frame
  int64_t packet_ns() const { return packet_; }  // the beat of the last packet
  int64_t period_ns() const { return period_; }
  // The offset: what is left of the period for the flip itself.
  int64_t max_offset_ns() const;

 private:
  int64_t period_;
  int64_t packet_ = 0;
  bool have_packet_ = false;
  bool pending_ = false;  // a packet taken whose frame is not yet due
  int64_t offset_;
};
