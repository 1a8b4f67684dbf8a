// Collision effects: crash and splash sounds, effect events, replay events.
#pragma once

#include <cstdint>

#include "physics/phys_replay.h"
#include "physics/phys_vec.h"

enum { EFFECT_SPLASH = 0, EFFECT_SPARKS = 1, EFFECT_PUFFS = 2 };

// Where crash and splash sounds go. Until a sound system is plugged in there
// is none, and every sound is absent (the events are still posted).
class CollideSoundSink {
 public:
  virtual ~CollideSoundSink() {}
  // A 3D sound of the crash class, or null when none can be made.
  virtual void* Create3D(const char* file) = 0;
  virtual void Destroy(void* sound) = 0;
  // Play from the start at a position and velocity with a loudness 0..1.
  virtual void Play(void* sound, const Point3D& position, const Point3D& velocity, float loudness) = 0;
};
