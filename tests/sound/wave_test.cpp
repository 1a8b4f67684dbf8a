// The wave output: the silent device when no card opens, the write-ahead
// amounts, and a long run against a simulated play cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernel_fixture.h"
#include "platform/audio.h"
#include "sound/wave.h"

namespace {

struct ManualDevice {
  ManualDevice() { AudioUseManualDevice(true); }
  ~ManualDevice() {
    WaveEnd();
    AudioUseManualDevice(false);
  }
};

void Consume(uint32_t n) {
  std::vector<uint8_t> sink(n);
  AudioManualConsume(sink.data(), n);
}

uint32_t Queued() {
  uint32_t play = 0, write = 0;
  AudioGetPosition(&play, &write);
  return (WaveWritePos() - play + AUDIO_RING_SIZE) % AUDIO_RING_SIZE;
}

uint32_t LockLength() {
  void *p1, *p2;
  uint32_t n1, n2;
  EXPECT_TRUE(WaveLock(&p1, &n1, &p2, &n2));
  WaveUnlock();
  return n1 + n2;
}

}  // namespace

TEST(Wave, NoCardGivesTheSilentDevice) {
  ztest::KernelScope k;  // tests run with SDL's dummy audio driver
  ASSERT_TRUE(WaveBegin(3, true));
  EXPECT_TRUE(WaveIsFake());
  for (int i = 0; i < 3; i++) {
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(WaveLock(&p1, &n1, &p2, &n2));
    EXPECT_NE(p1, nullptr);
    EXPECT_EQ(n1, WAVE_FAKE_SIZE);
    EXPECT_EQ(n2, 0u);
    memset(p1, 0x55, n1);  // the region takes writes
    WaveUnlock();
  }
  WaveEnd();
  std::string log = k.LogText();
  EXPECT_NE(log.find("WaveBegin(): DirectSoundCreate fails! (DSERR_NODRIVER)"), std::string::npos) << log;
  EXPECT_NE(log.find("WaveBegin(): Creating fake sound card..."), std::string::npos);
}

TEST(Wave, WritesAheadByAThirtiethOfASecond) {
  ztest::KernelScope k;
  ManualDevice dev;
  ASSERT_TRUE(WaveBegin(3, true));
  ASSERT_FALSE(WaveIsFake());
  EXPECT_EQ(WaveTarget(), 2940u);
  std::string log = k.LogText();
  EXPECT_NE(log.find("Wave: Couldn't get write primary access"), std::string::npos) << log;
  EXPECT_NE(log.find("WaveBegin(): No primary in fmt 3:1"), std::string::npos);
  EXPECT_NE(log.find("WaveBegin(): Using secondary buffer."), std::string::npos);

  // Cursor and write position both at 0: the whole ring counts as queued.
  EXPECT_EQ(LockLength(), 512u);
  EXPECT_EQ(LockLength(), 2940u - 512u);  // fills up to the target
  struct Step {
    uint32_t consume;  // bytes the card plays first
    uint32_t queued;   // then queued
    uint32_t locked;
  } steps[] = {
      {940, 2000, 940},   // below the target: the difference
      {0, 2940, 2940},    // exactly at the target: nothing to do becomes a full target
      {2880, 3000, 512},  // above: a small top-up
  };
  for (const Step& s : steps) {
    Consume(s.consume);
    ASSERT_EQ(Queued(), s.queued);
    EXPECT_EQ(LockLength(), s.locked) << "queued " << s.queued;
  }
}

TEST(Wave, LockSplitsAtTheEndOfTheRing) {
  ztest::KernelScope k;
  ManualDevice dev;
  ASSERT_TRUE(WaveBegin(3, true));
  uint8_t* ring_start = nullptr;
  for (int i = 0; i < 200; i++) {
    void *p1, *p2;
    uint32_t n1, n2;
    uint32_t at = WaveWritePos();
    ASSERT_TRUE(WaveLock(&p1, &n1, &p2, &n2));
    if (at == 0 && !ring_start) ring_start = static_cast<uint8_t*>(p1);
    WaveUnlock();
    if (n2) {
      ASSERT_NE(ring_start, nullptr);
      EXPECT_EQ(p2, ring_start);
      EXPECT_EQ(static_cast<uint8_t*>(p1) + n1, ring_start + AUDIO_RING_SIZE);
      EXPECT_EQ(WaveWritePos(), n2);
      return;
    }
    Consume(1024);
  }
  FAIL() << "the write position never wrapped";
}

// A minute of simulated time: ticks every 16 ms (with jitter), the card
// taking 256-frame blocks at 88200 bytes per second. The first write is a
// small top-up, so the card runs past it once at the start and the writer
// comes round to it within a lap of the ring; from then on every frame the
// card plays must be the next one written: no gap, no repeat, no stale byte.
TEST(Wave, LongRunNeverOvertakesThePlayCursor) {
  ztest::KernelScope k;
  ManualDevice dev;
  ASSERT_TRUE(WaveBegin(3, true));
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> jitter(-4000, 4000);  // microseconds
  const double bytes_per_us = 88200.0 / 1e6;
  double played_due = 0;
  uint32_t next_written = 1, next_played = 0;
  const int settle_ticks = 60;  // about a second
  uint32_t max_queued = 0;
  long long t_us = 0, last_us = 0;
  for (int tick = 0; tick < 3750; tick++) {
    // The card plays what is due since the last tick, in whole blocks.
    played_due += double(t_us - last_us) * bytes_per_us;
    last_us = t_us;
    while (played_due >= 1024) {
      uint32_t frames[256][1];
      std::vector<uint8_t> block(1024);
      AudioManualConsume(block.data(), 1024);
      memcpy(frames, block.data(), 1024);
      for (int f = 0; f < 256; f++) {
        if (tick < settle_ticks) continue;
        if (next_played == 0) next_played = frames[f][0];
        ASSERT_EQ(frames[f][0], next_played) << "tick " << tick;
        next_played++;
      }
      played_due -= 1024;
    }
    if (tick >= settle_ticks) max_queued = std::max(max_queued, Queued());
    // The mixer fills what WaveLock hands out with running frame numbers.
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(WaveLock(&p1, &n1, &p2, &n2));
    ASSERT_EQ(n1 % 4, 0u);
    ASSERT_EQ(n2 % 4, 0u);
    for (auto [p, n] : {std::pair<void*, uint32_t>{p1, n1}, {p2, n2}})
      for (uint32_t i = 0; i < n; i += 4) {
        memcpy(static_cast<uint8_t*>(p) + i, &next_written, 4);
        next_written++;
      }
    WaveUnlock();
    if (tick >= settle_ticks) {
      ASSERT_LE(Queued(), 2 * WaveTarget()) << "tick " << tick;
    }
    t_us += 16000 + jitter(rng);
  }
  EXPECT_GT(next_played, 58u * 22050u);  // the rest of the minute played in order
  EXPECT_LE(max_queued, 2 * WaveTarget());
  EXPECT_GT(max_queued, 1024u);  // and ahead of the card, not just in step
}
