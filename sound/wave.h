// Wave output: opens the looping output buffer and hands out the stretch to
// write next, a thirtieth of a second ahead of the play cursor.
#pragma once

#include <cstdint>

constexpr uint32_t WAVE_FAKE_SIZE = 1470;  // scratch region of the silent device

// format 0..3: 11025/22050 Hz x 8/16 bit (0 = 11025 8-bit ... 3 = 22050 16-bit).
bool WaveBegin(int format, bool stereo);
void WaveEnd();
bool WaveLock(void** p1, uint32_t* n1, void** p2, uint32_t* n2);
void WaveUnlock();

// State for tests and diagnostics.
bool WaveIsFake();
uint32_t WaveWritePos();  // old_pos
uint32_t WaveTarget();    // bytes kept queued
