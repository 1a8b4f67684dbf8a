// Inner mixing loops: 16-bit mono samples into a stereo accumulator of 32-bit
// pairs, and the accumulator into 16-bit or 8-bit output.
#pragma once

#include <cstdint>

constexpr int MIX_CHUNK = 128;  // frames per accumulator pass

// Per-sound mix state. cur_ptr always lies in [sample_ptr, sample_ptr +
// sample_len]; leftover_ptr is the fractional position (16.16).
struct mix_channel_data {
  const int16_t* cur_ptr;
  int32_t left_volume;   // 0..65535
  int32_t right_volume;  // 0..65535
  uint32_t ptr_add;      // step per output frame, 16.16
  uint32_t leftover_ptr; // 0..65535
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

int16_t MixTo16(int32_t a);
uint8_t MixTo8(int32_t a);
void ConvertTo16(int16_t* out, const int32_t* acc, int n);  // n stereo frames
void ConvertTo8(uint8_t* out, const int32_t* acc, int n);
