// Scrape smoke, sparks and the effects' begin and end.
#include "race/particles.h"

#include <cmath>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/fxdraw.h"
#include "race/fxevents.h"
#include "race/world.h"
#include "useful/log.h"
#include "useful/random.h"

namespace {

// Turns scrape and spark events into smoke and sparks in the world. ParticlesBegin makes the
// objects, gives them to the world's list and installs the handlers, which check each payload and
// start the next entry of a ring. A spark's place is worked out from its age at each draw.
// ParticlesEnd removes the handlers first, then forgets the pointers.
struct ParticlesState {
  DebrisObject* debris = nullptr;
  SparksObject* sparks = nullptr;
};

ParticlesState g_particles;

bool Finite(const Point3D& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Copies bytes because the payload need not be aligned for floats; 12 bytes must be readable at p.
Point3D ReadVec(const unsigned char* p) {
  Point3D v;
  memcpy(&v.x, p, 4);
  memcpy(&v.y, p + 4, 4);
  memcpy(&v.z, p + 8, 4);
  return v;
}

float RandomIn(float lo, float hi) { return lo + (hi - lo) * RandomUniform(); }

}  // namespace

// ---------------------------------------------------------------- debris

DebrisObject::DebrisObject() {
  for (SmokeObject*& p : puffs) p = new SmokeObject;
}

bool DebrisObject::IsVisible() {
  // last_burst starts at 1000000, so while the clock is below that the age is negative and the
  // object hidden until the first burst.
  float age = FxTime() - last_burst;
  return age >= 0.0f && age < 5.0f;
}

// Restarts the oldest puff without asking whether it is still showing: the 17th burst reuses the
// first.
void DebrisObject::Burst(const Point3D& position) {
  puffs[next]->Start(position, Point3D{0, 0, 0}, false);
  next = (next + 1) % DEBRIS_PUFFS;
  last_position = position;
  last_burst = FxTime();
}

int DebrisHandler(const unsigned char* payload, int avail) {
  if (avail < FX_PUFFS_LEN || !g_particles.debris) return FX_PUFFS_LEN;
  if (!FxSmokeOn()) return FX_PUFFS_LEN;
  Point3D pos = ReadVec(payload + 12);
  if (Finite(pos)) g_particles.debris->Burst(pos);
  return FX_PUFFS_LEN;
}

// ---------------------------------------------------------------- sparks

bool SparksObject::Emit(const Point3D& position, const Point3D& v) {
  float now = FxTime();
  Spark& s = sparks[next];
  float age = now - s.start_time;
  // A slot younger than 0.5 refuses the event and next stays put; from 0.5 to 1 a spark still
  // being drawn is overwritten.
  if (age >= 0.0f && age < 0.5f) return false;
  next = (next + 1) % SPARK_COUNT;
  s.start = position;
  s.start_time = now;
  float h = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Half the incoming velocity, a lift of a tenth of the speed, and jitter on each axis: v of (10,
  // 0, 0) gives h = 10 and a result around (5, 1, 0), with jitter bounds of -1 and 1.
  s.velocity = Point3D{0.5f * v.x + RandomIn(-0.1f, 0.1f) * h, 0.5f * v.y + 0.1f * h + RandomIn(-0.1f, 0.1f) * h,
                       0.5f * v.z + RandomIn(-0.1f, 0.1f) * h};
  return true;
}

int SparksObject::LiveCount(float now) const {
  int n = 0;
  for (const Spark& s : sparks) {
    float a = now - s.start_time;
    n += a >= 0.0f && a < 1.0f;
  }
  return n;
}

void SparksObject::Draw() {
  if (!FxLive() || !FxSmokeOn()) return;
  float now = FxTime();
  Point3D r, u;
  FxCameraAxes(FxCamera(), &r, &u);
  int n = 0;
  for (const Spark& s : sparks) {
    float a = now - s.start_time;
    // Written as a negated test so that a NaN age is skipped too.
    if (!(a >= 0.0f && a < 1.0f)) continue;
    Point3D p{s.start.x + s.velocity.x * a, s.start.y + s.velocity.y * a - 9.81f * a * a, s.start.z + s.velocity.z * a};
    // Each spark is one triangle along the camera's axes, so verts, with three for each ring
    // entry, cannot overflow.
    Point3D pr{p.x + 0.2f * r.x, p.y + 0.2f * r.y, p.z + 0.2f * r.z};
    Point3D pu{p.x + 0.2f * u.x, p.y + 0.2f * u.y, p.z + 0.2f * u.z};
    // Screen order: the up point, the right point, the particle.
    verts[n++] = FxVertex(pu, 0xFFFFFFFFu, 0.0f, 0.25f);
    verts[n++] = FxVertex(pr, 0xFFFFFFFFu, 0.125f, 0.375f);
    verts[n++] = FxVertex(p, 0xFFFFFFFFu, 0.0f, 0.375f);
  }
  if (!n) return;
  FxBlendBegin(true);
  mrPrimBegin(FxTextureGet(FX_TEX_EFFECTS));
  mrPrimList(verts, n);
  mrPrimEnd();
  FxBlendEnd();
}

int SparksHandler(const unsigned char* payload, int avail) {
  if (avail < FX_SPARKS_LEN || !g_particles.sparks || !FxSmokeOn()) return FX_SPARKS_LEN;
  Point3D v = ReadVec(payload), pos = ReadVec(payload + 12);
  if (Finite(v) && Finite(pos)) g_particles.sparks->Emit(pos, v);
  return FX_SPARKS_LEN;
}

// ---------------------------------------------------------------- begin, end

void ParticlesBegin() {
  ParticlesState& g = g_particles;
  g.debris = new DebrisObject;
  for (SmokeObject* p : g.debris->puffs) FxAddObject(p);
  FxAddObject(g.debris);
  g.sparks = new SparksObject;
  FxAddObject(g.sparks);
  EventInstallHandler(DebrisHandler, EFFECT_PUFFS);
  EventInstallHandler(SparksHandler, EFFECT_SPARKS);
}

void ParticlesEnd() {
  EventUnInstallHandler(DebrisHandler);
  EventUnInstallHandler(SparksHandler);
  // The objects belong to the world's list.
  g_particles.debris = nullptr;
  g_particles.sparks = nullptr;
}

DebrisObject* ParticlesDebris() { return g_particles.debris; }
SparksObject* ParticlesSparks() { return g_particles.sparks; }

void EffectsBegin() {
  SplashBegin();
  ParticlesBegin();
}

// Ends the parts in the reverse order of EffectsBegin, then the textures.
void EffectsEnd() {
  ParticlesEnd();
  SplashEnd();
  FxTexturesEnd();
}
