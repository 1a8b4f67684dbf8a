// The software mixer: every sound is a 16-bit mono sample in memory, mixed
// once per background tick into the looping wave output.
#pragma once

#include <cstdint>

#include "sound/fastmix.h"
#include "sound/mixer_local.h"
#include "sound/sfxfile.h"
#include "useful/bag.h"

class SoftwareMixer;

// Loads a sample resource ('SFX0'). A missing one is fatal; a malformed one is
// reported and gives NULL. SoundResFree releases what SoundResLoad gave.
const void* SoundResLoad(const char* name, SfxInfo* info);
void SoundResFree(const void* sndres);

class SoftSound : public Sound {
 public:
  // Plays `len` samples at `samples` (owned by the caller when res is NULL).
  SoftSound(SoftwareMixer* mixer, const void* res, const int16_t* samples, int len);
  ~SoftSound() override;
  bool Ok() override { return true; }
  void Play() override;
  void PlayLooping() override;
  void Stop() override;
  int GetStatus() override;
  void Mute() override { muted = true; }
  void UnMute() override { muted = false; }
  void SetFrequency(float r) override;
  void SetVolume(float v) override;
  bool Is3D() override { return false; }
  void SetPanning(float p) override;
  void Set3D(const Point3D*, const Point3D*) override;

  // Gains and step from volume, pan, frequency and the effects volume.
  void ComputeGains(float effects_volume);
  // Position check at the start of a chunk, then mix or skip n frames.
  void MixChunk(int32_t* acc, int n);

  int sample_len;
  const int16_t* sample_ptr;
  SoftwareMixer* mixer;
  const void* res;
  bool looped = false, playing = false, muted = false;
  float volume = 1.0f, pan = 0.0f, frequency = 1.0f;
  mix_channel_data mix{};

 private:
  int16_t* copy_ = nullptr;  // aligned copy of samples that were not aligned
};

class SoftwareMixer : public Mixer {
 public:
  SoftwareMixer();
  ~SoftwareMixer() override;
  const char* GetName() override;
  const MixerCaps* GetCaps() override;
  bool Begin() override;
  Sound* CreateSound(const char* name, int location) override;
  void Update(const MixerListener& li) override;
  void End() override;

  // Mixes every sound into `bytes` bytes of output at out, limited so that
  // no output value is at full scale.
  void MixRegion(void* out, uint32_t bytes);
  // A sound made from samples in memory (tests, tools).
  SoftSound* CreateFromSamples(const int16_t* samples, int len);

  void BagRemove(SoftSound* s) { sounds->Remove(s); }
  int Count() const { return sounds ? sounds->Count() : 0; }
  SoftSound* At(int i) const { return sounds->Item(i); }

  bool output_8bit = false;
  bool constructed = false;
  MixLimiter limiter;  // on the sum, from one region to the next
  Bag<SoftSound>* sounds = nullptr;

 protected:
  void MakeBag();
  void FreeBag();
};
