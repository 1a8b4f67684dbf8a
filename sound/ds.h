// The hardware mixer kind (one buffer per sound, 3D positioning by the
// device) and the device error names that the wave output reports.
#pragma once

#include <cstdint>

#include "sound/mixer.h"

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
