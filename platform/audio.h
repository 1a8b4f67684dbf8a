// Wave-output stand-in: one looping ring of bytes that the sound card plays
// from. SDL's audio thread copies out of the ring in small blocks and moves
// the play cursor on; our mixer writes ahead of the cursor.
#pragma once

#include <cstdint>

constexpr uint32_t AUDIO_RING_SIZE = 16384;
// Largest block the audio thread copies at once, in frames.
constexpr int AUDIO_BLOCK_FRAMES = 256;

// Results.
enum AudioResult {
  AUDIO_OK = 0,
  AUDIO_NODRIVER,     // no output device (headless, dummy driver)
  AUDIO_BADFORMAT,    // the device refused the format
  AUDIO_ALLOCATED,    // the device is in use
  AUDIO_UNSUPPORTED,  // asked for something the stand-in does not do
  AUDIO_INVALIDCALL,  // wrong order of calls
  AUDIO_GENERIC,
};

// Device: opens the audio subsystem and checks that a real output exists.
int AudioDeviceCreate();
void AudioDeviceRelease();

// Direct access to the card's own output buffer is never granted here.
int AudioSetWritePrimary();

// The looping ring in a format: rate 11025 or 22050, bits 8 (unsigned) or 16
// (signed), one or two channels. Starts silent and not playing.
int AudioBufferCreate(int rate, int bits, int channels);
int AudioBufferPlay();  // starts looping playback
void AudioBufferRelease();
uint32_t AudioBufferSize();

// Play cursor (byte offset in the ring); the write cursor is the same.
int AudioGetPosition(uint32_t* play, uint32_t* write);
// Up to two regions for n bytes at offset, split at the end of the ring.
int AudioLock(uint32_t offset, uint32_t n, void** p1, uint32_t* n1, void** p2, uint32_t* n2);
int AudioUnlock();

// Tests: a device with no SDL behind it, whose play cursor moves only when
// AudioManualConsume is called (as the audio thread would).
void AudioUseManualDevice(bool on);
void AudioManualConsume(uint8_t* out, uint32_t n);
