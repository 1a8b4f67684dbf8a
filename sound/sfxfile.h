// Sample resources ('SFX0'): a data size, a PCM wave-format record, then the
// samples. Parsing and writing only; no other module is needed here.
#pragma once

#include <cstdint>
#include <vector>

constexpr int SFX_VERSION = 1;
constexpr uint32_t SFX_HEADER_SIZE = 22;  // data size + wave format
constexpr uint32_t SFX_OLD_EXTRA = 2048;  // version 0 claims this much more
constexpr int SFX_RATE = 22050;

struct SfxWaveFormat {
  uint16_t format_tag;
  uint16_t channels;
  uint32_t samples_per_sec;
  uint32_t avg_bytes_per_sec;
  uint16_t block_align;
  uint16_t bits_per_sample;
  uint16_t extra_size;
};

struct SfxInfo {
  uint32_t data_size;  // as stored
  SfxWaveFormat fmt;
  const int16_t* samples;  // may be unaligned in the resource: read with memcpy
  const uint8_t* bytes;    // the sample bytes
  int sample_len;          // 16-bit samples that play
};

// Checks a resource of `size` bytes and `version` and describes it. False with
// a reason in err when the version is unknown, the header or data do not fit
// in the resource, or no sample is left to play.
bool SfxParse(const void* data, uint32_t size, int version, SfxInfo* out, char* err, int errlen);

// The payload of a version-1 resource: 16-bit mono samples at `rate`.
std::vector<uint8_t> SfxBuild(const int16_t* samples, int n, int rate = SFX_RATE);
