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
