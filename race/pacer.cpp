// The race's flips on the physics' beat.
#include "race/pacer.h"

#include <algorithm>

namespace {

constexpr int64_t kFlipRoomNs = 2000000;  // left of the period for the flip and the next wait

}  // namespace

FramePacer::FramePacer(int64_t period_ns) : period_(period_ns), offset_(-1) { Reset(); }

void FramePacer::Reset() {
  packet_ = 0;
  have_packet_ = false;
  pending_ = false;
  offset_ = -1;
}

int64_t FramePacer::max_offset_ns() const { return std::max<int64_t>(0, period_ - kFlipRoomNs); }

void FramePacer::Packet(int64_t now, bool queued) {
  const int64_t expected = packet_ + period_;
  if (!have_packet_)
    packet_ = now;
  else if (queued)  // on its beat: never later than now, never more than a period before it (after a stop)
    packet_ = std::max(std::min(expected, now), now - period_);
  else if (now - expected > period_ || expected - now > period_)  // the loop stopped or the beat slipped
    packet_ = now;
  else
    packet_ = expected + (now - expected) / kFollow;
  have_packet_ = true;
  pending_ = true;
}

int64_t FramePacer::Due(int64_t now) {
  if (!pending_) return now;
  pending_ = false;
  if (offset_ < 0) {  // the first frame is flipped at once and sets the beat
    offset_ = std::clamp<int64_t>(now - packet_, 0, max_offset_ns());
    return now;
  }
  offset_ = std::min(offset_ + kRiseNs, max_offset_ns());
  return std::max(now, packet_ + offset_);
}
