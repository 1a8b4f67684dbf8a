// Collision effects: crash and splash sounds, effect events, replay events.
#pragma once

#include <cstdint>

#include "physics/phys_replay.h"
#include "physics/phys_vec.h"

enum { EFFECT_SPLASH = 0, EFFECT_SPARKS = 1, EFFECT_PUFFS = 2 };
constexpr int EFFECT_SPLASH_SIZE = 28;
constexpr int EFFECT_SPARKS_SIZE = 24;
constexpr int EFFECT_PUFFS_SIZE = 36;
constexpr int REV_CRASH_SIZE = 20;
constexpr int CRASH_SLOTS = 8;
constexpr int SPLASH_LIMITER = 32;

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
void CollideSetSoundSink(CollideSoundSink* sink);

void CollideBegin();
void CollideEnd();
// A resolved contact: parties (identities only), point, impulse (or force),
// normal, and the velocity of the first party's body at the point.
void CollideEffect(const void* first, const void* second, const Point3D& p, const Point3D& j,
                   const Point3D& n, const Point3D& v);
void CollideSplash(const void* volume, const Point3D& p, const Point3D& v);
