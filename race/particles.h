// Event-driven effects: scrape smoke (a ring of 16 smoke puffs), sparks (a
// ring of 32 particles) and water splashes (32 objects of 15 drops), all
// made when the race begins and reused, plus the effects' begin and end.
#pragma once

#include <cstdint>

#include "graphics/graphics_api.h"
#include "race/smoke.h"
#include "race/world_parts.h"
#include "race/world_parts_local.h"

constexpr int DEBRIS_PUFFS = 16;
constexpr int SPARK_COUNT = 32;
constexpr int SPLASH_COUNT = 32;
constexpr int SPLASH_DROPS = 15;
constexpr int SPLASH_INDICES = 96;

// Payload lengths of the event types.
constexpr int FX_PUFFS_LEN = 36;
constexpr int FX_SPARKS_LEN = 24;
constexpr int FX_SPLASH_LEN = 28;

class DebrisObject : public WorldObject {
 public:
  DebrisObject();
  bool IsVisible() override;
  bool IsTransparent() override { return true; }
  void Draw() override {}
  float Depth() override { return -1.0f; }
  void Burst(const Point3D& position);

  SmokeObject* puffs[DEBRIS_PUFFS] = {};
  int next = 0;
  Point3D last_position{0, 0, 0};
  float last_burst = 1000000.0f;
};

struct Spark {
  Point3D velocity{0, 0, 0};
  Point3D start{0, 0, 0};
  float start_time = 1000000.0f;
};

class SparksObject : public WorldObject {
 public:
  bool IsVisible() override { return true; }
  bool IsTransparent() override { return true; }
  void Draw() override;
  float Depth() override { return -1.0f; }
  // False when the ring's next particle is still young (the event is dropped).
  bool Emit(const Point3D& position, const Point3D& velocity);
  int LiveCount(float now) const;

  Spark sparks[SPARK_COUNT];
  int next = 0;
  D3DLVERTEX verts[SPARK_COUNT * 3];
};

class SplashObject : public WorldObject {
 public:
  SplashObject();
  ~SplashObject() override;
  void Update() override;
  bool IsVisible() override { return active; }
  bool IsTransparent() override { return alpha < 1.0f; }
  void Draw() override;
  float Depth() override { return -1.0f; }
  // Restarts with the event (the id is kept); false when the event shows
  // nothing (too slow, too flat or not finite).
  bool Start(const Point3D& position, const Point3D& velocity);

  uint32_t id = 0;  // the volume that splashed; 0 free
  D3DLVERTEX drops[SPLASH_DROPS];
  Point3D drop_velocity[SPLASH_DROPS];
  float start_time = 0, lifetime = 0, alpha = 0.7f, last_update = 0;
  bool active = false;
};

// Event handlers (payload, bytes available); each returns its length.
int DebrisHandler(const unsigned char* payload, int avail);
int SparksHandler(const unsigned char* payload, int avail);
int SplashHandler(const unsigned char* payload, int avail);

void ParticlesBegin();
void ParticlesEnd();
void SplashBegin();
void SplashEnd();
// The splash objects of the table (tests).
SplashObject* SplashGet(int i);
DebrisObject* ParticlesDebris();
SparksObject* ParticlesSparks();

// Splashes, scrape smoke and sparks with their handlers.
void EffectsBegin();
void EffectsEnd();
