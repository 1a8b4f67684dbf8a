// Exchangeable sound output devices (Mixer), their playable samples (Sound)
// and the list of usable devices with the user's choice, effects volume and
// quality.
#pragma once

#include "useful/mem.h"

constexpr int MIXER_MAX = 6;

struct Point3D;

// The listener as the manager holds it: car heard from, orientation rows
// (right, up, forward), position and velocity.
struct MixerListener {
  int car = -100;
  float orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float pos[3] = {0, 0, 0};
  float vel[3] = {0, 0, 0};
};

class Sound : public MemObject {
 public:
  virtual ~Sound() {}
  virtual bool Ok() = 0;
  virtual void Play() = 0;
  virtual void PlayLooping() = 0;
  virtual void Stop() = 0;
  virtual int GetStatus() = 0;
  virtual void Mute() = 0;
  virtual void UnMute() = 0;
  virtual void SetFrequency(float ratio) = 0;
  virtual void SetVolume(float v) = 0;
  virtual bool Is3D() = 0;
  virtual void SetPanning(float pan) = 0;
  virtual void Set3D(const Point3D* velocity, const Point3D* position) = 0;
};

// Capability record: software preferred, 3D voices, voices.
struct MixerCaps {
  int software_preferred;
  int voices_3d;
  int voices;
};

class Mixer : public MemObject {
 public:
  virtual ~Mixer() {}
  virtual const char* GetName() = 0;
  virtual const MixerCaps* GetCaps() = 0;
  virtual bool Begin() = 0;
  virtual Sound* CreateSound(const char* name, int location) = 0;
  virtual void Update(const MixerListener& li) = 0;
  virtual void End() = 0;
};

int MixerCount();
Mixer* MixerGet(int i);
void MixerSelect(int i);
int MixerSelected();
float MixerGetEffectsVolume();
void MixerSetEffectsVolume(float v);
