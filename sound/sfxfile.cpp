/*
 * Reads and writes sample resources one byte at a time, lowest byte first, so the header needs no
 * particular host byte order or alignment. SfxParse checks the version, the header and the data
 * size before it hands out pointers into the caller's buffer, so its result lasts only as long as
 * that buffer. SfxBuild writes the same 22-byte header layout that SfxParse reads.
 */
#include "sound/sfxfile.h"

#include <cstdio>
#include <cstring>

namespace {

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, uint16_t(x));
  Put16(v, uint16_t(x >> 16));
}

}  // namespace

bool SfxParse(const void* data, uint32_t size, int version, SfxInfo* out, char* err, int errlen) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (version != 0 && version != SFX_VERSION) {
    snprintf(err, size_t(errlen), "unknown version %d", version);
    return false;
  }
  if (!p || size < SFX_HEADER_SIZE) {
    snprintf(err, size_t(errlen), "%u bytes is too short for a sample header", size);
    return false;
  }
  out->data_size = Get32(p);
  out->fmt.format_tag = Get16(p + 4);
  out->fmt.channels = Get16(p + 6);
  out->fmt.samples_per_sec = Get32(p + 8);
  out->fmt.avg_bytes_per_sec = Get32(p + 12);
  out->fmt.block_align = Get16(p + 16);
  out->fmt.bits_per_sample = Get16(p + 18);
  out->fmt.extra_size = Get16(p + 20);
  // The size is known to be at least 22 here, so the subtraction cannot wrap, while adding 22 to a
  // huge stored size could.
  if (out->data_size > size - SFX_HEADER_SIZE) {
    snprintf(err, size_t(errlen), "data size %u does not fit in %u bytes", out->data_size, size);
    return false;
  }
  uint32_t play = out->data_size;
  // A version 0 data size of 4096 leaves (4096 - 2048) / 2 = 1024 samples. At 2048 or less the
  // result is 0, not a wrapped huge number, and is refused below.
  if (version == 0) play = play > SFX_OLD_EXTRA ? play - SFX_OLD_EXTRA : 0;
  out->bytes = p + SFX_HEADER_SIZE;
  out->samples = reinterpret_cast<const int16_t*>(p + SFX_HEADER_SIZE);
  out->sample_len = int(play / 2);
  if (out->sample_len <= 0) {
    snprintf(err, size_t(errlen), "no samples (data size %u, version %d)", out->data_size, version);
    return false;
  }
  return true;
}

std::vector<uint8_t> SfxBuild(const int16_t* samples, int n, int rate) {
  std::vector<uint8_t> v;
  v.reserve(SFX_HEADER_SIZE + size_t(n) * 2);
  Put32(v, uint32_t(n) * 2);
  Put16(v, 1);  // PCM
  Put16(v, 1);  // mono
  Put32(v, uint32_t(rate));
  Put32(v, uint32_t(rate) * 2);
  Put16(v, 2);
  Put16(v, 16);
  Put16(v, 0);
  for (int i = 0; i < n; i++) Put16(v, uint16_t(samples[i]));
  return v;
}
