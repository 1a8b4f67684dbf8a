/*
 * Keeps a looping output buffer filled just ahead of the play cursor. WaveBegin opens the device,
 * WaveLock hands out the next stretch as one or two pieces, and WaveUnlock gives it back after
 * writing. The shared state w remembers where the next write starts. Without a device, writes go
 * to a scratch region and the rest of the program runs on in silence.
 */
#include "sound/wave.h"

#include "platform/audio.h"
#include "sound/ds.h"
#include "useful/log.h"
#include "useful/task.h"

namespace {

struct WaveState {
  bool device = false;  // a real output (else the silent substitute)
  bool buffer = false;
  uint32_t buffer_size = 0;
  uint32_t avg_bytes = 0;
  uint32_t old_pos = 0;
  void* p1 = nullptr;
  uint32_t n1 = 0;
  void* p2 = nullptr;
  uint32_t n2 = 0;
  bool locked = false;
  bool pos_reported = false;
};

WaveState w;
uint8_t fake_region[WAVE_FAKE_SIZE];

// Bit 0 picks the rate and bit 1 the sample size, so format 2 is 11025 Hz at 16 bits.
void FormatOf(int format, bool stereo, int* rate, int* bits, int* channels) {
  *rate = (format & 1) ? 22050 : 11025;
  *bits = (format & 2) ? 16 : 8;
  *channels = stereo ? 2 : 1;
}

// The direct path to the card's own buffer; the stand-in never grants it.
bool TryPrimary(int format, bool stereo) {
  int r = AudioSetWritePrimary();
  if (r != AUDIO_OK) {
    LogReport("Wave: Couldn't get write primary access");
    return false;
  }
  return false;
}

}  // namespace

bool WaveBegin(int format, bool stereo) {
  // The output opens at once: nothing of an earlier one has to settle first,
  // so start-up does not wait here.
  w = WaveState{};
  int r = AudioDeviceCreate();
  if (r != AUDIO_OK) {
    LogReport("WaveBegin(): DirectSoundCreate fails! (%s)", DSErrorName(DSFromAudio(r)));
    LogReport("WaveBegin(): Creating fake sound card...");
    int rate, bits, ch;
    FormatOf(format, stereo, &rate, &bits, &ch);
    w.avg_bytes = uint32_t(rate * ch * bits / 8);
    // Success even without a device; avg_bytes is set so that WaveTarget still gives a real
    // figure.
    return true;
  }
  w.device = true;
  if (TryPrimary(format, stereo)) return true;
  LogReport("WaveBegin(): No primary in fmt %d:%d", format, stereo ? 1 : 0);
  int rate, bits, ch;
  FormatOf(format, stereo, &rate, &bits, &ch);
  r = AudioBufferCreate(rate, bits, ch);
  if (r == AUDIO_OK) r = AudioBufferPlay();
  if (r == AUDIO_OK) {
    w.buffer = true;
    w.buffer_size = AudioBufferSize();
    w.avg_bytes = uint32_t(rate * ch * bits / 8);
    w.old_pos = 0;
    LogReport("WaveBegin(): Using secondary buffer.");
    return true;
  }
  LogReport("Wave: CreateSoundBuffer: %s", DSErrorName(DSFromAudio(r)));
  LogReport("WaveBegin(): No secondary in fmt %d:%d", format, stereo ? 1 : 0);
  AudioDeviceRelease();
  w = WaveState{};
  return false;
}

void WaveEnd() {
  if (w.device) {
    AudioBufferRelease();
    AudioDeviceRelease();
    TaskSleep(250);
  }
  w = WaveState{};
}

bool WaveLock(void** p1, uint32_t* n1, void** p2, uint32_t* n2) {
  if (!w.device) {
    *p1 = fake_region;
    *n1 = WAVE_FAKE_SIZE;
    *p2 = nullptr;
    *n2 = 0;
    return true;
  }
  uint32_t play = 0, write = 0;
  if (!w.buffer || AudioGetPosition(&play, &write) != AUDIO_OK) {
    if (!w.pos_reported) LogReport("Wave: Can't get current position");
    w.pos_reported = true;
    return false;
  }
  const uint32_t size = w.buffer_size;
  uint32_t free_bytes, queued;
  // Equal cursors count as a full buffer, not an empty one.
  if (w.old_pos == play) {
    free_bytes = 0;
    queued = size;
  } else if (w.old_pos < play) {
    free_bytes = play - w.old_pos;
    if (!(size > free_bytes)) LogAssert(__LINE__, __FILE__, "buffer_size > dwPlayCursor - old_pos");
    queued = size - free_bytes;
  } else {
    queued = w.old_pos - play;
    free_bytes = size - queued;
  }
  // At 22050 Hz, 16-bit stereo, avg_bytes is 88200 and the target 2940. With 1000 bytes queued, n
  // becomes 1940, if that much is free.
  uint32_t target = 2 * w.avg_bytes / 60;
  uint32_t n;
  if (queued > target) {
    n = 512;
  } else {
    n = target - queued;
    if (free_bytes < n) n = free_bytes;
  }
  if (n == 0) n = target;
  if (AudioLock(w.old_pos, n, &w.p1, &w.n1, &w.p2, &w.n2) != AUDIO_OK) {
    // Continue from the card's write cursor next time.
    w.old_pos = write;
    return false;
  }
  w.locked = true;
  *p1 = w.p1;
  *n1 = w.n1;
  *p2 = w.p2;
  *n2 = w.n2;
  // A second piece starts at the buffer's beginning, so its length is the new position. From 9000
  // in a 10000-byte buffer, 1940 bytes split into 1000 and 940, and the next write starts at 940.
  w.old_pos = w.n2 ? w.n2 : w.old_pos + w.n1;
  if (w.old_pos >= size) w.old_pos -= size;
  return true;
}

void WaveUnlock() {
  // Does nothing after a failed WaveLock or on the silent device.
  if (!w.device || !w.locked) return;
  w.locked = false;
  int r = AudioUnlock();
  if (r != AUDIO_OK) LogPanic("Couldn't unlock buffer (%s)", DSErrorName(DSFromAudio(r)));
}

bool WaveIsFake() { return !w.device; }
uint32_t WaveWritePos() { return w.old_pos; }
uint32_t WaveTarget() { return 2 * w.avg_bytes / 60; }
