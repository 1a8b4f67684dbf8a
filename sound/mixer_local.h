// The sound system's own side of the mixers: the devices themselves (Mixer)
// with their capabilities, the listener, the playable samples (Sound),
// sample places and states, qualities, the silent mixer and the building of
// the device list.
#pragma once

#include "sound/mixer.h"
#include "useful/mem.h"

struct Point3D;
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

Mixer* MixerGet(int i);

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

// Where a Sound is to live.
enum { LOC_HARDWARE3D = 0, LOC_HARDWARE = 1, LOC_SOFTWARE = 2, LOC_DONTCARE = 3, LOC_COUNT = 4 };
// Sound qualities (voice budget and tyre sound detail).
enum { MQ_MIN = 0, MQ_MAX = 2 };
// Sound status.
enum { SS_PLAYING = 1, SS_MUTED = 2, SS_STOPPED = 3 };

class NullMixer : public Mixer {
 public:
  const char* GetName() override;
  const MixerCaps* GetCaps() override;
  bool Begin() override { return true; }
  Sound* CreateSound(const char*, int) override { return nullptr; }
  void Update(const MixerListener&) override {}
  void End() override {}
};

void MixerBegin(bool build);
void MixerEnd(bool free_list);
void MixerAdd(Mixer* m);
int MixerGetQuality();
void MixerSetQuality(int q);
// Nothing in the game calls this; kept with the rest of the interface.
const char* MixerQualityName(int q);
const char* MixerLocationName(int s);

// Tests: the devices the list build adds after the silent one (none: the
// software mixer). The factory's mixers are handed to MixerAdd in order.
typedef int (*MixerFactory)(Mixer** out, int max);
void MixerSetFactory(MixerFactory f);
