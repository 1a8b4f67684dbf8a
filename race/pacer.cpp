// The race's flips on the physics' beat.
#include "race/pacer.h"

#include <algorithm>

namespace {

constexpr int64_t kFlipRoomNs = 2000000;  // left of the period for the flip and the next wait

}  // namespace

FramePacer::FramePacer(int64_t period_ns) : period_(period_ns), offset_(-1) { Reset(); }

void FramePacer::Reset() {
  packet_ = taken_ = 0;
  have_packet_ = false;
  pending_ = false;
  count_ = next_ = 0;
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
  taken_ = queued ? now : packet_;
  have_packet_ = true;
  pending_ = true;
}

int64_t FramePacer::Due(int64_t now) {
  if (!pending_) return now;
  pending_ = false;
  work_[next_] = std::max<int64_t>(0, now - taken_);
  next_ = (next_ + 1) % kHistory;
  count_ = std::min(count_ + 1, kHistory);
  // The slowest of the recent frames, and a margin above it.
  const int64_t target = std::min(*std::max_element(work_, work_ + count_) + kMarginNs, max_offset_ns());
  if (offset_ < 0)  // the first frame is flipped at once and sets the beat
    offset_ = std::min(work_[(next_ + kHistory - 1) % kHistory], max_offset_ns());
  else if (target > offset_)
    offset_ = std::min(target, offset_ + kRiseNs);
  else
    offset_ = std::max(target, offset_ - kFallNs);
  return std::max(now, packet_ + offset_);
}
