// The hardware mixer kind (one buffer per sound, 3D positioning by the
// device) and the device error names that the wave output reports.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/mixer_local.h"
#include "useful/geom.h"

// Device results (the audio stand-in's codes map onto these).
enum {
  DS_OK = 0,
  DSERR_ALLOCATED = 1,
  DSERR_CONTROLUNAVAIL,
  DSERR_INVALIDPARAM,
  DSERR_INVALIDCALL,
  DSERR_GENERIC,
  DSERR_PRIOLEVELNEEDED,
  DSERR_OUTOFMEMORY,
  DSERR_BADFORMAT,
  DSERR_UNSUPPORTED,
  DSERR_NODRIVER,
  DSERR_ALREADYINITIALIZED,
  DSERR_NOAGGREGATION,
  DSERR_BUFFERLOST,
  DSERR_OTHERAPPHASPRIO,
  DSERR_UNINITIALIZED,
};

const char* DSErrorName(int result);
// The device result for an audio stand-in result.
int DSFromAudio(int audio_result);

// Millibels for an amplitude 0..1 (clamped), from the 100-entry table.
int DSVolumeToMb(float amplitude);
// Pan in millibels for -1 (left) .. 1 (right).
int DSPanToMb(float pan);
// Playback rate for a ratio of the sample's own rate, 100..100000 Hz.
int DSFrequencyHz(uint32_t samples_per_sec, float ratio);

class DSMixer;

// A device buffer as the stand-in gives it: the sample copied in, a play
// position that the mixer's update moves on, rate in Hz, volume and pan in
// millibels, and for 3D buffers the position and velocity.
struct DSBuffer {
  std::vector<int16_t> data;
  uint32_t rate = 22050;
  int hz = 22050;
  int volume_mb = 0, pan_mb = 0;
  bool playing = false, looping = false;
  double pos = 0;  // samples
  bool is3d = false;
  Point3D position{0, 0, 0}, velocity{0, 0, 0};
};

class DSecondarySound : public Sound {
 public:
  ~DSecondarySound() override;
  bool Ok() override { return ok_; }
  void Play() override;
  void PlayLooping() override;
  void Stop() override;
  int GetStatus() override;
  void Mute() override;
  void UnMute() override;
  void SetFrequency(float r) override;
  void SetVolume(float v) override;

  DSBuffer* Buffer() { return my_buffer; }
  int status = SS_STOPPED;
  int poll_count = 0;
  int saved_volume = 0;
  bool looped = false;

 protected:
  DSecondarySound(const char* fname, int location, DSMixer* mixer);
  bool ok_ = false;
  DSBuffer* my_buffer = nullptr;
  const void* res = nullptr;
  DSMixer* mixer;
  int id;
  char name[16];
};

class DSound2D : public DSecondarySound {
 public:
  DSound2D(const char* fname, int location, DSMixer* m) : DSecondarySound(fname, location, m) {}
  bool Is3D() override { return false; }
  void SetPanning(float p) override;
  void Set3D(const Point3D*, const Point3D*) override;
};

class DSound3D : public DSecondarySound {
 public:
  DSound3D(const char* fname, DSMixer* m);
  bool Is3D() override { return true; }
  void SetPanning(float p) override;
  void Set3D(const Point3D* velocity, const Point3D* position) override;
};

class DSMixer : public Mixer {
 public:
  DSMixer(const uint8_t* guid, const char* name);
  const char* GetName() override { return name; }
  const MixerCaps* GetCaps() override;
  bool Begin() override;
  Sound* CreateSound(const char* fname, int location) override;
  void Update(const MixerListener& li) override;
  void End() override;
  bool GetDS() const { return my_ds; }

  // Moves every playing buffer on by one tick (16 ms).
  void AdvanceBuffers();
  void AddBuffer(DSBuffer* b);
  void RemoveBuffer(DSBuffer* b);

  char name[128];
  const uint8_t* device = nullptr;
  uint8_t guid[16] = {};
  bool my_ds = false;       // the device is open
  bool my_primary = false;  // the primary buffer is held
  MixerListener* listener = nullptr;
  MixerCaps caps{0, 0, 0};

 private:
  bool InitDirectSound();
  bool VoiceManager();
  std::vector<DSBuffer*> buffers_;
  MixerListener listener_state_;
};
