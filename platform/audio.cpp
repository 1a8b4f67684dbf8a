#include "platform/audio.h"

#include <SDL.h>

#include <atomic>
#include <cstring>

#include "platform/fpu.h"

namespace {

struct Ring {
  uint8_t data[AUDIO_RING_SIZE];
  std::atomic<uint32_t> play{0};
  std::atomic<bool> playing{false};
  uint32_t frame_bytes = 4;
  uint8_t silence = 0;
};

Ring g_ring;
bool g_device = false;     // AudioDeviceCreate succeeded
bool g_sdl_audio = false;  // the SDL audio subsystem is ours to quit
bool g_buffer = false;     // AudioBufferCreate succeeded
bool g_locked = false;
bool g_manual = false;
SDL_AudioDeviceID g_dev = 0;

// Copies n bytes out of the ring from the play cursor and moves it on.
// This is all the audio thread ever does with our data.
void RingCopyOut(uint8_t* out, uint32_t n) {
  if (!g_ring.playing.load(std::memory_order_acquire)) {
    memset(out, g_ring.silence, n);
    return;
  }
  uint32_t pos = g_ring.play.load(std::memory_order_relaxed);
  while (n > 0) {
    uint32_t k = AUDIO_RING_SIZE - pos;
    if (k > n) k = n;
    memcpy(out, g_ring.data + pos, k);
    out += k;
    n -= k;
    pos = (pos + k) % AUDIO_RING_SIZE;
  }
  g_ring.play.store(pos, std::memory_order_release);
}

void SDLCALL AudioCallback(void*, Uint8* stream, int len) {
  const uint32_t block = AUDIO_BLOCK_FRAMES * g_ring.frame_bytes;
  uint32_t left = len > 0 ? uint32_t(len) : 0;
  while (left > 0) {
    uint32_t k = left < block ? left : block;
    RingCopyOut(stream, k);
    stream += k;
    left -= k;
  }
}

}  // namespace

void AudioUseManualDevice(bool on) { g_manual = on; }

void AudioManualConsume(uint8_t* out, uint32_t n) {
  if (g_manual && g_buffer) RingCopyOut(out, n);
}

int AudioDeviceCreate() {
  if (g_device) return AUDIO_INVALIDCALL;
  if (g_manual) {
    g_device = true;
    return AUDIO_OK;
  }
  PlatFpuMaskScope untrapped;  // SDL's threads must not inherit our traps
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return AUDIO_NODRIVER;
  const char* drv = SDL_GetCurrentAudioDriver();
  // The dummy driver plays into nothing at its own pace: treat it as no card.
  // The disk driver, only ever chosen on purpose, writes the mix to a file.
  if (!drv || strcmp(drv, "dummy") == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return AUDIO_NODRIVER;
  }
  g_sdl_audio = true;
  g_device = true;
  return AUDIO_OK;
}

void AudioDeviceRelease() {
  AudioBufferRelease();
  if (g_sdl_audio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_sdl_audio = false;
  g_device = false;
}

int AudioSetWritePrimary() { return g_device ? AUDIO_UNSUPPORTED : AUDIO_INVALIDCALL; }

int AudioBufferCreate(int rate, int bits, int channels) {
  if (!g_device || g_buffer) return AUDIO_INVALIDCALL;
  if ((rate != 11025 && rate != 22050) || (bits != 8 && bits != 16) || (channels != 1 && channels != 2))
    return AUDIO_BADFORMAT;
  g_ring.frame_bytes = uint32_t(channels * bits / 8);
  g_ring.silence = bits == 8 ? 0x80 : 0;
  memset(g_ring.data, g_ring.silence, sizeof g_ring.data);
  g_ring.play.store(0, std::memory_order_relaxed);
  g_ring.playing.store(false, std::memory_order_release);
  if (!g_manual) {
    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = rate;
    want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = Uint8(channels);
    want.samples = AUDIO_BLOCK_FRAMES;
    want.callback = AudioCallback;
    PlatFpuMaskScope untrapped;  // the audio thread runs untrapped
    g_dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_dev == 0) return AUDIO_BADFORMAT;
  }
  g_buffer = true;
  return AUDIO_OK;
}

int AudioBufferPlay() {
  if (!g_buffer) return AUDIO_INVALIDCALL;
  g_ring.playing.store(true, std::memory_order_release);
  if (g_dev) SDL_PauseAudioDevice(g_dev, 0);
  return AUDIO_OK;
}

void AudioBufferRelease() {
  if (!g_buffer) return;
  if (g_dev) SDL_CloseAudioDevice(g_dev);  // waits for the callback to finish
  g_dev = 0;
  g_ring.playing.store(false, std::memory_order_release);
  g_buffer = false;
  g_locked = false;
}

uint32_t AudioBufferSize() { return g_buffer ? AUDIO_RING_SIZE : 0; }

int AudioGetPosition(uint32_t* play, uint32_t* write) {
  if (!g_buffer) return AUDIO_INVALIDCALL;
  uint32_t p = g_ring.play.load(std::memory_order_acquire);
  if (play) *play = p;
  if (write) *write = p;
  return AUDIO_OK;
}

int AudioLock(uint32_t offset, uint32_t n, void** p1, uint32_t* n1, void** p2, uint32_t* n2) {
  if (!g_buffer || g_locked || offset >= AUDIO_RING_SIZE || n > AUDIO_RING_SIZE) return AUDIO_INVALIDCALL;
  uint32_t first = AUDIO_RING_SIZE - offset;
  if (first > n) first = n;
  *p1 = g_ring.data + offset;
  *n1 = first;
  *p2 = n > first ? g_ring.data : nullptr;
  *n2 = n - first;
  g_locked = true;
  return AUDIO_OK;
}

int AudioUnlock() {
  if (!g_locked) return AUDIO_INVALIDCALL;
  g_locked = false;
  // Publishes the bytes written to the audio thread.
  std::atomic_thread_fence(std::memory_order_release);
  return AUDIO_OK;
}
