// The inner mixing loops: exact output for known samples, pitch, volume and
// looping edge cases, the output conversion limits and the limiter on the sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "sound/fastmix.h"

namespace {

struct Voice {
  std::vector<int16_t> samples;
  mix_channel_data m{};
  mix_sample s{};
  Voice(std::vector<int16_t> v, double step, bool looped, int32_t lv = 65535, int32_t rv = 65535)
      : samples(std::move(v)) {
    s = {samples.data(), int(samples.size()), looped};
    m.cur_ptr = samples.data();
    m.left_volume = lv;
    m.right_volume = rv;
    m.ptr_add = uint32_t(step * 65536.0);
    m.leftover_ptr = 0;
  }
  int Index() const { return int(m.cur_ptr - samples.data()); }
};

// A ramp whose value tells which sample was read: sample i is (i + 1) * 256.
std::vector<int16_t> Ramp(int n) {
  std::vector<int16_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) v[size_t(i)] = int16_t((i + 1) * 256);
  return v;
}

// Which sample each frame read, from the accumulator (gain 256 = x1 after >> 8).
std::vector<int> Reads(const std::vector<int32_t>& acc, int n) {
  std::vector<int> r;
  for (int i = 0; i < n; i++) r.push_back(acc[size_t(2 * i)] == 0 ? -1 : acc[size_t(2 * i)] / 256 - 1);
  return r;
}

}  // namespace

TEST(FastMix, ProductsAreShiftedPerFrameAndAccumulate) {
  // (s x volume) >> 8 per channel, with arithmetic shifts for negatives.
  struct Case {
    int16_t s;
    int32_t lv, rv;
    int32_t left, right;
  } cases[] = {
      {1000, 65535, 65535, 255996, 255996},
      {-1000, 65535, 32767, -255997, -127997},
      {32767, 65535, 0, 8388224, 0},
      {-32768, 65535, 65535, -8388480, -8388480},
      {1, 255, 256, 0, 1},
      {-1, 255, 256, -1, -1},
  };
  for (const Case& c : cases) {
    Voice v({c.s}, 1.0, true, c.lv, c.rv);
    std::vector<int32_t> acc(4, 7);  // the mix adds to what is there
    MixChannel(acc.data(), &v.m, v.s, 2);
    EXPECT_EQ(acc[0], 7 + c.left) << c.s << " x " << c.lv;
    EXPECT_EQ(acc[1], 7 + c.right) << c.s << " x " << c.rv;
    EXPECT_EQ(acc[2], 7 + c.left);
  }
}

TEST(FastMix, PitchSelectsSamplesAndCarriesTheFraction) {
  struct Case {
    double step;
    std::vector<int> reads;  // sample index read by each frame
    int end_index;
    uint32_t end_frac;
  } cases[] = {
      {1.0, {0, 1, 2, 3, 4, 5}, 6, 0}, {2.0, {0, 2, 4, 6, 8, 10}, 12, 0},     {0.5, {0, 0, 1, 1, 2, 2}, 3, 0},
      {1.5, {0, 1, 3, 4, 6, 7}, 9, 0}, {0.75, {0, 0, 1, 2, 3, 3}, 4, 0x8000},
  };
  for (const Case& c : cases) {
    Voice v(Ramp(64), c.step, false, 256, 256);
    std::vector<int32_t> acc(12, 0);
    MixChannel(acc.data(), &v.m, v.s, 6);
    EXPECT_EQ(Reads(acc, 6), c.reads) << "step " << c.step;
    EXPECT_EQ(v.Index(), c.end_index) << "step " << c.step;
    EXPECT_EQ(v.m.leftover_ptr, c.end_frac) << "step " << c.step;
  }
}

TEST(FastMix, SplitChunksGiveTheSameReadsAsOneChunk) {
  // The fraction survives chunk boundaries (and wraps of a loop).
  for (double step : {0.3, 0.75, 1.0, 1.7, 3.25}) {
    for (bool looped : {false, true}) {
      Voice whole(Ramp(37), step, looped, 256, 256), parts(Ramp(37), step, looped, 256, 256);
      std::vector<int32_t> a(2 * 60, 0), b(2 * 60, 0);
      MixChannel(a.data(), &whole.m, whole.s, 60);
      const int cuts[] = {0, 7, 20, 41, 60};
      for (int k = 0; k + 1 < 5; k++) MixChannel(b.data() + 2 * cuts[k], &parts.m, parts.s, cuts[k + 1] - cuts[k]);
      EXPECT_EQ(a, b) << "step " << step << " looped " << looped;
      EXPECT_EQ(whole.Index(), parts.Index());
      EXPECT_EQ(whole.m.leftover_ptr, parts.m.leftover_ptr);
    }
  }
}

TEST(FastMix, LoopsOfAnyLengthWrapExactly) {
  // Short loops at high pitch cross their end several times in one chunk.
  struct Case {
    int len;
    double step;
  } cases[] = {{1, 16.0}, {3, 16.0}, {5, 1.5}, {7, 2.0}, {255, 2.0}, {100, 16.0}, {2047, 16.0}, {2, 0.02}};
  for (const Case& c : cases) {
    std::vector<int16_t> ramp(static_cast<size_t>(c.len));
    for (int i = 0; i < c.len; i++) ramp[size_t(i)] = int16_t(i + 1);
    Voice v(ramp, c.step, true, 65535, 65535);
    const int frames = 128;
    std::vector<int32_t> acc(2 * frames, 0);
    MixChannel(acc.data(), &v.m, v.s, frames);
    uint64_t pos = 0, step = uint64_t(c.step * 65536.0);
    for (int i = 0; i < frames; i++) {
      int expect = int((pos >> 16) % uint64_t(c.len));
      ASSERT_EQ(int(std::lround(acc[size_t(2 * i)] * 256.0 / 65535.0)) - 1, expect)
          << "len " << c.len << " step " << c.step << " frame " << i;
      pos += step;
    }
    EXPECT_EQ(uint64_t(v.Index()), (pos >> 16) % uint64_t(c.len)) << "len " << c.len;
    EXPECT_EQ(v.m.leftover_ptr, uint32_t(pos & 0xFFFF));
    EXPECT_LT(v.Index(), c.len);
  }
}

TEST(FastMix, OneShotAddsNothingPastItsEnd) {
  Voice v(Ramp(10), 2.0, false, 256, 256);
  std::vector<int32_t> acc(2 * 16, 0);
  MixChannel(acc.data(), &v.m, v.s, 16);
  EXPECT_EQ(Reads(acc, 16), (std::vector<int>{0, 2, 4, 6, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(v.Index(), 10);  // at the end: the next position check stops it
  EXPECT_EQ(v.m.leftover_ptr, 0u);
}

TEST(FastMix, SkipKeepsTimeLikeMixing) {
  for (bool looped : {false, true}) {
    Voice mixed(Ramp(50), 1.37, looped), skipped(Ramp(50), 1.37, looped);
    std::vector<int32_t> acc(2 * 100, 0);
    for (int k = 0; k < 3; k++) {
      MixChannel(acc.data(), &mixed.m, mixed.s, 33);
      SkipChannel(&skipped.m, skipped.s, 33);
      EXPECT_EQ(mixed.Index(), skipped.Index()) << looped;
      EXPECT_EQ(mixed.m.leftover_ptr, skipped.m.leftover_ptr) << looped;
    }
  }
}

TEST(FastMix, ConversionLimits) {
  struct Case {
    int32_t a;
    int16_t s16;
    uint8_t u8;
  } cases[] = {
      {0x7FFFFF, 32767, 255},
      {0x7FFFFF + 1000, 32767, 255},
      {0x7FFFFE, 32767, 255},
      {-0x800000, -32768, 0},
      {-0x900000, -32768, 0},
      {-0x7FFFFF, -32768, 0},
      {0, 0, 128},
      {256, 1, 128},
      {-1, -1, 127},
      {0x10000, 256, 129},
      {-0x10000, -256, 127},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MixTo16(c.a), c.s16) << c.a;
    EXPECT_EQ(MixTo8(c.a), c.u8) << c.a;
  }
  int32_t acc[4] = {0x7FFFFF, -0x800000, 512, -512};
  int16_t o16[4];
  uint8_t o8[4];
  ConvertTo16(o16, acc, 2);
  ConvertTo8(o8, acc, 2);
  EXPECT_EQ((std::vector<int16_t>(o16, o16 + 4)), (std::vector<int16_t>{32767, -32768, 2, -2}));
  EXPECT_EQ((std::vector<uint8_t>(o8, o8 + 4)), (std::vector<uint8_t>{255, 0, 128, 127}));
}

TEST(FastMix, SoftClipBendsOnlyAboveTheKneeAndNeverReachesTheCeiling) {
  const int32_t K = MIX_LIMIT_KNEE, C = MIX_LIMIT_CEILING;
  for (int32_t a : {0, 1000, -1000, K / 2, K, -K}) EXPECT_EQ(MixSoftClip(a), a) << a;
  // Slope 1 at the knee, then ever flatter, strictly below the ceiling.
  int32_t near = MixSoftClip(K + 1000);
  EXPECT_GE(near, K + 990);
  EXPECT_LE(near, K + 1000);
  int32_t last = near;
  for (int64_t a : {int64_t(K) + 100000, int64_t(C), int64_t(0x800000), int64_t(0x1000000), int64_t(0x10000000),
                    int64_t(INT32_MAX)}) {
    int32_t b = MixSoftClip(int32_t(a));
    EXPECT_GT(b, last) << a;
    EXPECT_LT(b, C) << a;
    EXPECT_LE(b, a) << a;
    EXPECT_EQ(MixSoftClip(int32_t(-a)), -b) << a;
    last = b;
  }
  EXPECT_LT(MixTo16(MixSoftClip(INT32_MAX)), 32767);
  EXPECT_GT(MixTo16(MixSoftClip(INT32_MIN)), -32767);
  EXPECT_LT(MixTo8(MixSoftClip(INT32_MAX)), 255);
  EXPECT_GT(MixTo8(MixSoftClip(INT32_MIN)), 0);
}

TEST(FastMix, TheLimiterTurnsALoudChunkDownAndGivesTheGainBack) {
  const int32_t K = MIX_LIMIT_KNEE;
  auto chunk = [](int32_t v, int loud_at, int32_t loud) {
    std::vector<int32_t> c(2 * MIX_CHUNK);
    for (int i = 0; i < MIX_CHUNK; i++) c[size_t(2 * i)] = c[size_t(2 * i + 1)] = (i % 2 ? v : -v);
    if (loud_at >= 0) c[size_t(2 * loud_at)] = loud;
    return c;
  };
  MixLimiter l;
  // Below the knee at full gain: unchanged.
  std::vector<int32_t> quiet = chunk(K / 2, -1, 0), out = quiet;
  LimitChunk(out.data(), MIX_CHUNK, &l);
  EXPECT_EQ(out, quiet);
  EXPECT_EQ(l.gain, MIX_GAIN_UNITY);
  // Three times full scale late in a chunk: the gain is down to what brings
  // it to the knee before it comes, and nothing reaches the ceiling.
  const int32_t loud = 3 * 0x800000;
  std::vector<int32_t> in = chunk(K / 2, 100, loud);
  out = in;
  LimitChunk(out.data(), MIX_CHUNK, &l);
  const int32_t g = int32_t((int64_t(K) << 16) / loud);
  EXPECT_EQ(l.gain, g);
  for (int i = 0; i < 2 * MIX_CHUNK; i++) {
    EXPECT_LT(std::abs(out[size_t(i)]), MIX_LIMIT_CEILING) << i;
    if (i >= 2 * MIX_LIMIT_ATTACK) {
      EXPECT_EQ(out[size_t(i)], int32_t((int64_t(in[size_t(i)]) * g) >> 16)) << i;
    }
  }
  EXPECT_LE(out[200], K);
  EXPECT_GT(out[200], K - 0x100);
  // Quiet again: the gain climbs back by the release rate, and once it is
  // whole the chunks pass unchanged.
  int chunks = 0;
  int32_t before = l.gain;
  while (l.gain < MIX_GAIN_UNITY && chunks < 1000) {
    out = quiet;
    LimitChunk(out.data(), MIX_CHUNK, &l);
    EXPECT_EQ(l.gain, std::min(MIX_GAIN_UNITY, before + MIX_LIMIT_RELEASE * MIX_CHUNK));
    before = l.gain;
    chunks++;
  }
  const int expect_chunks = (MIX_GAIN_UNITY - g + MIX_LIMIT_RELEASE * MIX_CHUNK - 1) / (MIX_LIMIT_RELEASE * MIX_CHUNK);
  EXPECT_EQ(chunks, expect_chunks);
  out = quiet;
  LimitChunk(out.data(), MIX_CHUNK, &l);
  EXPECT_EQ(out, quiet);
  // A short region (a chunk of a few frames) is limited as well.
  std::vector<int32_t> few = {loud, -loud, 0x100000, -0x100000};
  LimitChunk(few.data(), 2, &l);
  for (int32_t v : few) EXPECT_LT(std::abs(v), MIX_LIMIT_CEILING);
}
