// Inner mixing loops: 16-bit mono samples into a stereo accumulator of 32-bit
// pairs, and the accumulator into 16-bit or 8-bit output.
#pragma once

#include <cstdint>

constexpr int MIX_CHUNK = 128;  // frames per accumulator pass

// Per-sound mix state. cur_ptr always lies in [sample_ptr, sample_ptr +
// sample_len]; leftover_ptr is the fractional position (16.16).
struct mix_channel_data {
  const int16_t* cur_ptr;
  int32_t left_volume;    // 0..65535
  int32_t right_volume;   // 0..65535
  uint32_t ptr_add;       // step per output frame, 16.16
  uint32_t leftover_ptr;  // 0..65535
};

// The sample a sound plays from.
struct mix_sample {
  const int16_t* sample_ptr;
  int sample_len;  // > 0
  bool looped;
};

// Adds n frames of the sound into acc (n stereo pairs) and moves it on. A
// looped sample wraps exactly at its end, keeping the fraction; a one-shot
// adds nothing past its end and stops there (cur_ptr at the end).
void MixChannel(int32_t* acc, mix_channel_data* m, const mix_sample& s, int n);
// Moves the sound on by n frames without adding it (a muted sound).
void SkipChannel(mix_channel_data* m, const mix_sample& s, int n);

// The limiter on the summed accumulator, so that a full mix never reaches
// full scale. A chunk whose peak would pass the knee is turned down: the gain
// falls within the chunk's first MIX_LIMIT_ATTACK frames to what brings that
// peak to the knee, and rises back by MIX_LIMIT_RELEASE (of 65536) per frame
// once the mix allows. What still passes the knee is bent towards the ceiling,
// which no value reaches. Values at full gain below the knee pass unchanged.
constexpr int32_t MIX_LIMIT_CEILING = 0x7F0000;  // below it: 16-bit within +-32511, 8-bit within 1..254
constexpr int32_t MIX_LIMIT_KNEE = 0x600000;     // three quarters of full scale (-2.5 dB)
constexpr int MIX_LIMIT_ATTACK = 32;
constexpr int32_t MIX_LIMIT_RELEASE = 5;  // from half gain back to full in 0.3 s at 22050 Hz
constexpr int32_t MIX_GAIN_UNITY = 65536;

struct MixLimiter {
  int32_t gain = MIX_GAIN_UNITY;  // 16.16, at the end of the last chunk
};

// Limits n stereo frames of acc in place.
void LimitChunk(int32_t* acc, int n, MixLimiter* l);
// The bend above the knee alone (sign kept); the identity at or below it.
int32_t MixSoftClip(int32_t a);

int16_t MixTo16(int32_t a);
uint8_t MixTo8(int32_t a);
void ConvertTo16(int16_t* out, const int32_t* acc, int n);  // n stereo frames
void ConvertTo8(uint8_t* out, const int32_t* acc, int n);
