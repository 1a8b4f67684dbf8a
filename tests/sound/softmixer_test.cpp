// The software mixer's sounds: gains from volume, pan and effects volume,
// the mixed output for known samples, and how sounds end and loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kernel_fixture.h"
#include "sound/mixer_local.h"
#include "sound/softmxr.h"

namespace {

struct MixerScope {
  ztest::KernelScope k{ztest::KernelOptions{false, false, true}};
  SoftwareMixer mixer;
  MixerScope() { MixerSetEffectsVolume(1.0f); }
  ~MixerScope() {
    while (mixer.Count()) delete mixer.At(0);
    MixerSetEffectsVolume(1.0f);
  }
  // Mixes frames of 16-bit stereo output.
  std::vector<int16_t> Mix16(int frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    mixer.output_8bit = false;
    mixer.MixRegion(out.data(), uint32_t(frames * 4));
    return out;
  }
  std::vector<uint8_t> Mix8(int frames) {
    std::vector<uint8_t> out(size_t(frames) * 2);
    mixer.output_8bit = true;
    mixer.MixRegion(out.data(), uint32_t(frames * 2));
    return out;
  }
};

}  // namespace

TEST(SoftSound, GainsFromVolumePanAndEffectsVolume) {
  MixerScope m;
  int16_t one = 1;
  SoftSound* s = m.mixer.CreateFromSamples(&one, 1);
  struct Case {
    float volume, pan, fx;
    int32_t left, right;
  } cases[] = {
      {1.0f, 0.0f, 1.0f, 65535, 65535},  {1.0f, 0.5f, 1.0f, 32767, 65535},
      {1.0f, -0.5f, 1.0f, 65535, 32767}, {1.0f, 1.0f, 1.0f, 0, 65535},
      {1.0f, -1.0f, 1.0f, 65535, 0},     {0.0f, 0.0f, 1.0f, 0, 0},  // silent on both sides, not a tiny inverted right
      {0.5f, 0.0f, 0.5f, 16383, 16383},  {1.0f, 3.0f, 1.0f, 0, 65535},      // pan held to -1..1
      {1.0f, -7.0f, 1.0f, 65535, 0},     {2.0f, 0.0f, 1.0f, 65535, 65535},  // volume held to 0..1
      {-1.0f, 0.0f, 1.0f, 0, 0},
  };
  for (const Case& c : cases) {
    s->SetVolume(c.volume);
    s->SetPanning(c.pan);
    s->ComputeGains(c.fx);
    EXPECT_EQ(s->mix.left_volume, c.left) << c.volume << " " << c.pan << " " << c.fx;
    EXPECT_EQ(s->mix.right_volume, c.right) << c.volume << " " << c.pan << " " << c.fx;
  }
  struct Freq {
    float set, step;
  } freqs[] = {{1.0f, 65536}, {2.0f, 131072}, {0.5f, 32768}, {0.01f, 1310}, {-3.0f, 1310}, {40.0f, 1048576}};
  for (const Freq& f : freqs) {
    s->SetFrequency(f.set);
    s->ComputeGains(1.0f);
    EXPECT_EQ(s->mix.ptr_add, uint32_t(f.step)) << f.set;
  }
}

TEST(SoftSound, MixedOutputMatchesTheSamples) {
  MixerScope m;
  const int16_t samples[6] = {1000, -2000, 3000, -4000, 24000, -24000};
  SoftSound* s = m.mixer.CreateFromSamples(samples, 6);
  s->Play();
  std::vector<int16_t> out = m.Mix16(6);
  // Full gain: (s x 65535 >> 8) >> 8 and, right, x 65535 too; below the
  // limiter's knee nothing else happens.
  const int16_t expect[12] = {999, 999, -2000, -2000, 2999, 2999, -4000, -4000, 23999, 23999, -24000, -24000};
  EXPECT_EQ(out, std::vector<int16_t>(expect, expect + 12));

  // Half the effects volume, panned right, at double pitch.
  MixerSetEffectsVolume(0.5f);
  s->SetPanning(0.5f);
  s->SetFrequency(2.0f);
  s->Play();
  out = m.Mix16(3);
  // left gain 0.25 -> 16383, right 0.5 -> 32767
  for (int i = 0; i < 3; i++) {
    int32_t v = samples[2 * i];
    EXPECT_EQ(out[size_t(2 * i)], int16_t(((v * 16383) >> 8) >> 8)) << i;
    EXPECT_EQ(out[size_t(2 * i + 1)], int16_t(((v * 32767) >> 8) >> 8)) << i;
  }
}

TEST(SoftSound, VoicesAddAndAreLimitedBelowFullScale) {
  MixerScope m;
  const int16_t a[2] = {20000, -20000}, b[2] = {20000, -20000}, c[2] = {100, 100};
  for (const int16_t* p : {a, b, c}) m.mixer.CreateFromSamples(p, 2)->Play();
  std::vector<int16_t> out = m.Mix16(2);
  // 40100 and -39900 of the sum come out loud and in order, but not at full scale.
  EXPECT_GT(out[0], 16000);
  EXPECT_LT(out[0], 32767);
  EXPECT_LT(out[2], -16000);
  EXPECT_GT(out[2], -32767);
  std::vector<uint8_t> out8;
  for (int i = 0; i < m.mixer.Count(); i++) m.mixer.At(i)->Play();
  out8 = m.Mix8(2);
  EXPECT_GT(out8[0], 192);
  EXPECT_LT(out8[0], 255);
  EXPECT_LT(out8[2], 64);
  EXPECT_GT(out8[2], 0);
  // One quiet voice alone in 8 bits, once the gain is back: centred on 128.
  while (m.mixer.Count() > 1) delete m.mixer.At(m.mixer.At(0)->sample_ptr == c ? 1 : 0);
  m.mixer.limiter = MixLimiter{};
  m.mixer.At(0)->Play();
  out8 = m.Mix8(2);
  EXPECT_EQ(out8[0], 128);
}

// Sixteen loud voices of different pitches and pans for two seconds: no value
// of either output reaches full scale, and the loudest still reach the knee.
TEST(SoftSound, ManyLoudVoicesNeverReachFullScale) {
  for (bool eight : {false, true}) {
    MixerScope m;
    std::vector<std::vector<int16_t>> data(16);
    for (int v = 0; v < 16; v++) {
      int n = 2000 + 313 * v;
      data[size_t(v)].resize(size_t(n));
      for (int i = 0; i < n; i++)
        data[size_t(v)][size_t(i)] = int16_t(30000.0 * std::sin(2 * 3.14159265 * (i % 200) / 200.0 * (1 + v % 3)));
      SoftSound* s = m.mixer.CreateFromSamples(data[size_t(v)].data(), n);
      s->SetFrequency(0.7f + 0.1f * float(v % 7));
      s->SetPanning(float(v % 5) / 2.0f - 1.0f);
      s->PlayLooping();
    }
    int lo = 1 << 30, hi = -(1 << 30);
    for (int tick = 0; tick < 2 * 30; tick++) {
      // As the wave output hands it out: a thirtieth of a second at a time.
      if (eight) {
        for (uint8_t v : m.Mix8(735)) lo = std::min(lo, int(v)), hi = std::max(hi, int(v));
      } else {
        for (int16_t v : m.Mix16(735)) lo = std::min(lo, int(v)), hi = std::max(hi, int(v));
      }
    }
    SCOPED_TRACE(eight ? "8-bit" : "16-bit");
    if (eight) {
      EXPECT_GT(lo, 0);
      EXPECT_LT(hi, 255);
      EXPECT_GE(hi, (MIX_LIMIT_KNEE + 0x800000) >> 16);
    } else {
      EXPECT_GT(lo, -32767);
      EXPECT_LT(hi, 32767);
      EXPECT_GE(hi, MIX_LIMIT_KNEE >> 8);
    }
  }
}

TEST(SoftSound, OneShotStopsAtTheNextChunkAndLoopsGoOn) {
  MixerScope m;
  std::vector<int16_t> data(static_cast<size_t>(128), 1000);
  SoftSound* once = m.mixer.CreateFromSamples(data.data(), 128);
  SoftSound* loop = m.mixer.CreateFromSamples(data.data(), 50);
  once->Play();
  loop->PlayLooping();
  m.Mix16(128);  // the one-shot's end falls on the chunk boundary
  EXPECT_EQ(once->GetStatus(), SS_PLAYING);
  std::vector<int16_t> out = m.Mix16(10);
  EXPECT_EQ(once->GetStatus(), SS_STOPPED);  // at the next chunk's position check
  EXPECT_EQ(out[0], 999);                    // only the loop is heard
  EXPECT_EQ(loop->GetStatus(), SS_PLAYING);
  EXPECT_EQ(loop->mix.cur_ptr - loop->sample_ptr, (128 + 10) % 50);
  // Muted, the loop keeps its place in time and adds nothing.
  loop->Mute();
  EXPECT_EQ(loop->GetStatus(), SS_MUTED);
  out = m.Mix16(25);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(loop->mix.cur_ptr - loop->sample_ptr, (138 + 25) % 50);
  loop->UnMute();
  loop->Stop();
  EXPECT_EQ(loop->GetStatus(), SS_STOPPED);
}

TEST(SoftSound, MixingCrossesChunksSeamlessly) {
  // 300 frames are mixed in chunks of 128, 128 and 44; a ramp must come out whole.
  MixerScope m;
  std::vector<int16_t> ramp(static_cast<size_t>(400));
  for (int i = 0; i < 400; i++) ramp[size_t(i)] = int16_t(i * 64);
  SoftSound* s = m.mixer.CreateFromSamples(ramp.data(), 400);
  s->SetFrequency(1.25f);
  s->Play();
  std::vector<int16_t> out = m.Mix16(300);
  uint32_t pos = 0;
  for (int i = 0; i < 300; i++) {
    int16_t v = ramp[pos >> 16];
    ASSERT_EQ(out[size_t(2 * i)], int16_t(((int32_t(v) * 65535) >> 8) >> 8)) << i;
    pos += 81920;
  }
}
