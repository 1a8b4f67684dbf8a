#include "sound/fastmix.h"

namespace {

// Moves the position on by `frames` steps within the sample: wraps a looped
// one exactly, stops a one-shot at its end.
void Advance(mix_channel_data* m, const mix_sample& s, uint64_t pos_fixed) {
  uint64_t idx = uint64_t(m->cur_ptr - s.sample_ptr) + (pos_fixed >> 16);
  uint32_t frac = uint32_t(pos_fixed & 0xFFFF);
  uint64_t len = uint64_t(s.sample_len);
  if (idx >= len) {
    if (s.looped) {
      idx %= len;
    } else {
      idx = len;
      frac = 0;
    }
  }
  m->cur_ptr = s.sample_ptr + idx;
  m->leftover_ptr = frac;
}

}  // namespace

void MixChannel(int32_t* acc, mix_channel_data* m, const mix_sample& s, int n) {
  const int16_t* base = s.sample_ptr;
  const int64_t len = s.sample_len;
  const int32_t lv = m->left_volume, rv = m->right_volume;
  const uint32_t step = m->ptr_add;
  int64_t idx = m->cur_ptr - base;
  uint32_t frac = m->leftover_ptr;
  int i = 0;
  while (i < n) {
    if (idx >= len) {
      if (!s.looped) {
        idx = len;
        frac = 0;
        break;
      }
      idx %= len;
    }
    // Frames that stay inside the sample from here, at most n - i.
    uint64_t room = (uint64_t(len - idx) << 16) - frac;  // > 0
    uint64_t fit = step ? (room + step - 1) / step : uint64_t(n - i);
    int k = fit < uint64_t(n - i) ? int(fit) : n - i;
    const int16_t* p = base + idx;
    uint32_t pos = frac;
    int32_t* a = acc + 2 * i;
    for (int j = 0; j < k; j++) {
      int32_t v = p[pos >> 16];
      a[0] += (v * lv) >> 8;
      a[1] += (v * rv) >> 8;
      a += 2;
      pos += step;
    }
    idx += pos >> 16;
    frac = pos & 0xFFFF;
    i += k;
  }
  if (idx >= len) idx = s.looped ? idx % len : len;
  m->cur_ptr = base + idx;
  m->leftover_ptr = frac;
}

void SkipChannel(mix_channel_data* m, const mix_sample& s, int n) {
  Advance(m, s, uint64_t(m->leftover_ptr) + uint64_t(m->ptr_add) * uint64_t(n));
}

int32_t MixSoftClip(int32_t a) {
  int64_t m = a < 0 ? -int64_t(a) : int64_t(a);
  if (m <= MIX_LIMIT_KNEE) return a;
  // knee + room x e / (e + room): slope 1 at the knee, the ceiling never reached.
  const int64_t room = MIX_LIMIT_CEILING - MIX_LIMIT_KNEE, e = m - MIX_LIMIT_KNEE;
  int32_t bent = int32_t(MIX_LIMIT_KNEE + room * e / (e + room));
  return a < 0 ? -bent : bent;
}

void LimitChunk(int32_t* acc, int n, MixLimiter* l) {
  if (n <= 0) return;
  uint32_t peak = 0;
  for (int i = 0; i < 2 * n; i++) {
    uint32_t m = acc[i] < 0 ? 0u - uint32_t(acc[i]) : uint32_t(acc[i]);
    peak = m > peak ? m : peak;
  }
  const int32_t g0 = l->gain;
  // The gain that brings this chunk's peak to the knee.
  int32_t want = peak > uint32_t(MIX_LIMIT_KNEE) ? int32_t((int64_t(MIX_LIMIT_KNEE) << 16) / peak) : MIX_GAIN_UNITY;
  int32_t g1;
  int ramp;
  if (want < g0) {
    g1 = want;
    ramp = n < MIX_LIMIT_ATTACK ? n : MIX_LIMIT_ATTACK;
  } else {
    int32_t up = g0 + MIX_LIMIT_RELEASE * n;
    g1 = up < want ? up : want;
    ramp = n;
  }
  l->gain = g1;
  if (g0 == MIX_GAIN_UNITY && g1 == MIX_GAIN_UNITY) return;  // at full gain below the knee
  // The gain moves linearly (8 more fraction bits) over the ramp, then holds.
  int64_t g = int64_t(g0) << 8;
  const int64_t step = ((int64_t(g1) - g0) << 8) / ramp;
  int j = 0;
  for (; j < ramp - 1; j++) {
    g += step;
    acc[2 * j] = MixSoftClip(int32_t((int64_t(acc[2 * j]) * g) >> 24));
    acc[2 * j + 1] = MixSoftClip(int32_t((int64_t(acc[2 * j + 1]) * g) >> 24));
  }
  for (int i = 2 * j; i < 2 * n; i++) acc[i] = MixSoftClip(int32_t((int64_t(acc[i]) * g1) >> 16));
}

int16_t MixTo16(int32_t a) {
  if (a >= 0x7FFFFF) return 32767;
  if (a <= -0x800000) return -32768;
  return int16_t(a >> 8);
}

uint8_t MixTo8(int32_t a) {
  if (a >= 0x7FFFFF) return 255;
  if (a <= -0x800000) return 0;
  return uint8_t((a + 0x800000) >> 16);
}

void ConvertTo16(int16_t* out, const int32_t* acc, int n) {
  for (int i = 0; i < 2 * n; i++) out[i] = MixTo16(acc[i]);
}

void ConvertTo8(uint8_t* out, const int32_t* acc, int n) {
  for (int i = 0; i < 2 * n; i++) out[i] = MixTo8(acc[i]);
}
