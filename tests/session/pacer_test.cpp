// The race's flip pacing against a stepped clock: a frame loop that waits for
// the physics packet of each 16 ms, draws for a given time, sleeps until the
// pacer's due time and flips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fake_clock.h"
#include "race/pacer.h"
#include "useful/timer.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kPeriod = 16 * kMs;

using ztest::FakeClock;

// The frame loop: packets published every period from the start, the
// newest taken; each flip costs half a millisecond.
struct Loop {
  FakeClock clock;
  FramePacer pacer{kPeriod};
  int64_t next_packet = FakeClock::Now() + kPeriod;
  std::vector<int64_t> flips;
  std::vector<bool> late;  // flipped at once, past its due time

  // `packet_late`: the next packet comes that much after its time (the
  // physics woken late), the ones after it on time again.
  void Frame(int64_t work, int64_t packet_late = 0) {
    const bool queued = FakeClock::Now() >= next_packet + packet_late;
    if (!queued) TimerSleepUntilNs(next_packet + packet_late);
    while (next_packet + kPeriod <= FakeClock::Now()) next_packet += kPeriod;
    next_packet += kPeriod;
    pacer.Packet(FakeClock::Now(), queued);
    FakeClock::Advance(work);
    const int64_t ready = FakeClock::Now(), due = pacer.Due(ready);
    late.push_back(due == ready);
    TimerSleepUntilNs(due);
    flips.push_back(FakeClock::Now());
    FakeClock::Advance(kMs / 2);
  }
  void Frames(int n, const std::vector<double>& work_ms) {
    for (int i = 0; i < n; i++) Frame((int64_t)(work_ms[(size_t)i % work_ms.size()] * kMs));
  }
  // The gaps between the flips from the index from on.
  std::vector<int64_t> Gaps(size_t from) const {
    std::vector<int64_t> g;
    for (size_t i = std::max<size_t>(from, 1); i < flips.size(); i++) g.push_back(flips[i] - flips[i - 1]);
    return g;
  }
};

::testing::AssertionResult AllWithin(const std::vector<int64_t>& gaps, int64_t lo, int64_t hi) {
  for (size_t i = 0; i < gaps.size(); i++)
    if (gaps[i] < lo || gaps[i] > hi)
      return ::testing::AssertionFailure() << "gap " << i << " is " << gaps[i] / 1e6 << " ms";
  return ::testing::AssertionSuccess();
}

// Drawing times that wander as a race's do keep every flip on the beat
// (flipped as soon as drawn, these gaps would be 16 ms +-9).
TEST(FramePacer, KeepsTheBeatWhileTheDrawingTimeWanders) {
  struct Case {
    const char* what;
    std::vector<double> work_ms;
  };
  const Case cases[] = {
      {"light and heavy in turn", {3, 12, 4, 11, 2, 9, 5, 12}},
      {"mostly light, a heavy one now and then", {3, 3.5, 2.5, 3, 4, 3, 12, 3, 2, 3, 3.5, 4}},
      {"heavy up to the latest offset", {13, 6, 13, 8, 10, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loop loop;
    loop.Frames(300, c.work_ms);
    // After the first second the offset has settled.
    EXPECT_TRUE(AllWithin(loop.Gaps(64), kPeriod - kMs / 4, kPeriod + kMs / 4));
    EXPECT_EQ(std::count(loop.late.begin() + 64, loop.late.end(), true), 0);
  }
}

// Every frame is held to the latest offset: a frame much slower than every
// one of the last two seconds is still flipped on the beat, however light
// the ones before it were.
TEST(FramePacer, AFrameSlowerThanEveryRecentOneIsStillOnTheBeat) {
  Loop loop;
  loop.Frames(200, {2, 3, 2.5, 4, 3});
  EXPECT_EQ(loop.pacer.offset_ns(), loop.pacer.max_offset_ns());
  // One frame in two seconds much slower than the rest, and one as slow as
  // the offset allows after a long light stretch.
  std::vector<double> rare(128, 3.0);
  rare[7] = 12;
  rare[90] = 13.5;
  const size_t from = loop.flips.size();
  loop.Frames(3 * 128, rare);
  EXPECT_EQ(std::count(loop.late.begin() + (long)from, loop.late.end(), true), 0);
  EXPECT_TRUE(AllWithin(loop.Gaps(from), kPeriod - kMs / 4, kPeriod + kMs / 4));
}

// A packet that comes late (the physics woken late), and every one after it
// as late, is still flipped on the beat while its frame is ready in time:
// the beat follows the packets by a little each frame instead of jumping.
TEST(FramePacer, APacketThatComesLateIsStillFlippedOnTheBeat) {
  Loop loop;
  loop.Frames(200, {3, 5, 4, 8, 4});
  // One packet 3 ms late, its frame light: flipped on the beat (flipped at
  // its packet and offset, the gaps would be 19 and 13 ms).
  const size_t from = loop.flips.size();
  loop.Frame(4 * kMs, 3 * kMs);
  loop.Frames(100, {3, 5, 4, 8, 4});
  EXPECT_EQ(std::count(loop.late.begin() + (long)from, loop.late.end(), true), 0);
  EXPECT_TRUE(AllWithin(loop.Gaps(from), kPeriod - kMs / 2, kPeriod + kMs / 2));
  // Every packet from one on 3 ms later (the physics' period restarted
  // late): the flips follow by an eighth of it a frame, never by a jump.
  const size_t shift = loop.flips.size();
  loop.next_packet += 3 * kMs;
  loop.Frames(100, {3, 4, 3, 5});
  EXPECT_TRUE(AllWithin(loop.Gaps(shift), kPeriod - kMs / 4, kPeriod + 3 * kMs / FramePacer::kFollow + kMs / 4));
  EXPECT_LT(loop.next_packet - kPeriod - loop.pacer.packet_ns(), kMs / 4);  // back on the packets' beat
}

// A frame slower than the offset is flipped as soon as it is drawn; the
// ones after it are on the beat again.
TEST(FramePacer, ALateFrameIsFlippedAtOnceAndTheBeatComesBack) {
  Loop loop;
  loop.Frames(100, {4, 6, 5});
  EXPECT_EQ(loop.pacer.offset_ns(), loop.pacer.max_offset_ns());
  const size_t heavy = loop.flips.size();
  loop.Frame(20 * kMs);  // later than the offset
  loop.Frames(100, {4, 6, 5});
  EXPECT_TRUE(loop.late[heavy]);
  EXPECT_EQ(std::count(loop.late.begin() + 64, loop.late.end(), true), 1);
  EXPECT_GT(loop.flips[heavy] - loop.flips[heavy - 1], kPeriod + 2 * kMs);
  EXPECT_TRUE(AllWithin(loop.Gaps(heavy + 2), kPeriod - kMs / 4, kPeriod + kMs / 4));
  EXPECT_EQ(loop.pacer.offset_ns(), loop.pacer.max_offset_ns());
}

// Drawing that grows heavier keeps the beat from its first heavier frame
// on, and lighter drawing after it as well.
TEST(FramePacer, AHeavierStretchKeepsTheBeatFromItsFirstFrame) {
  Loop loop;
  loop.Frames(150, {3});
  const size_t from = loop.flips.size();
  loop.Frames(10, {10});
  loop.Frames(200, {3});
  loop.Frames(20, {13, 4, 12, 3});
  EXPECT_EQ(std::count(loop.late.begin() + (long)from, loop.late.end(), true), 0);
  EXPECT_TRUE(AllWithin(loop.Gaps(from), kPeriod - kMs / 4, kPeriod + kMs / 4));
}

// The first frame is flipped as soon as it is drawn and its drawing time is
// the first offset; the offset rises from it to the latest by a millisecond
// a frame, so no gap is more than that longer than the period.
TEST(FramePacer, TheFirstFrameSetsTheOffsetWhichRisesToTheLatest) {
  Loop loop;
  loop.Frame(3 * kMs);
  EXPECT_TRUE(loop.late[0]);
  EXPECT_EQ(loop.pacer.offset_ns(), 3 * kMs);
  loop.Frames(30, {3, 2.5, 3.5});
  EXPECT_EQ(loop.pacer.offset_ns(), loop.pacer.max_offset_ns());
  EXPECT_TRUE(AllWithin(loop.Gaps(1), kPeriod - kMs / 4, kPeriod + FramePacer::kRiseNs + kMs / 4));
  EXPECT_EQ(std::count(loop.late.begin() + 1, loop.late.end(), true), 0);
}

// Drawing that does not keep up with the packets is never held back: each
// frame is flipped as soon as it is drawn.
TEST(FramePacer, FramesThatDoNotKeepUpAreNeverHeldBack) {
  Loop loop;
  loop.Frames(100, {18, 15, 17});
  EXPECT_EQ(std::count(loop.late.begin() + 3, loop.late.end(), false), 0);
  EXPECT_EQ(loop.pacer.offset_ns(), loop.pacer.max_offset_ns());
}

// A packet that was already waiting came a period after the last one, not
// when it was taken; after a stop, at most a period before it was taken.
TEST(FramePacer, AWaitingPacketCameAPeriodAfterTheLast) {
  FramePacer p(kPeriod);
  EXPECT_EQ(p.Due(5 * kMs), 5 * kMs);  // no packet yet: at once
  p.Packet(100 * kMs, false);
  EXPECT_EQ(p.packet_ns(), 100 * kMs);
  EXPECT_EQ(p.Due(104 * kMs), 104 * kMs);  // the first frame: at once
  EXPECT_EQ(p.Due(105 * kMs), 105 * kMs);  // no new packet: at once
  p.Packet(121 * kMs, true);
  EXPECT_EQ(p.packet_ns(), 116 * kMs);
  // On the packet's beat, after the first frame's time and one rise.
  EXPECT_EQ(p.Due(118 * kMs), 116 * kMs + 4 * kMs + FramePacer::kRiseNs);
  p.Packet(130 * kMs, true);  // taken before its period was over
  EXPECT_EQ(p.packet_ns(), 130 * kMs);
  p.Packet(2000 * kMs, true);  // after a stop of the loop
  EXPECT_EQ(p.packet_ns(), 2000 * kMs - kPeriod);
  p.Reset();
  p.Packet(2100 * kMs, true);  // nothing to count from
  EXPECT_EQ(p.packet_ns(), 2100 * kMs);
}

}  // namespace
