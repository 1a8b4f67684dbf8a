// Exchangeable sound output devices (Mixer) and the list of usable devices
// with the user's choice, effects volume and quality.
#pragma once

#include "useful/mem.h"

constexpr int MIXER_MAX = 6;

struct MixerListener;
class Sound;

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
