// Collision effects: rotating crash sounds, splashes, effect and replay events.
#include "physics/collide.h"

#include <cmath>
#include <cstring>

#include "physics/collide_local.h"
#include "physics/phys_assert.h"
#include "physics/phys_replay.h"
#include "physics/phys_replay_local.h"
#include "physics/phys_vec_local.h"
#include "physics/physics.h"
#include "physics/phystask.h"
#include "physics/phystask_local.h"
#include "sound/sound_api.h"

using namespace pv;

namespace {

// Turns contacts and splashes into effect events, replay records and sounds. CollideEffect posts
// puffs and sparks, then holds back repeats from the same pair and gives the rest to the next of
// the rotating sound slots; CollideSplash holds back repeats from the same volume. The handlers
// installed by CollideBegin play recorded crashes and post recorded splashes again. CollideEnd
// removes the handlers and frees the sounds.
struct CrashSlot {
  float time;
  const void* first;
  const void* second;
  GameSound3D* sound;
  Point3D velocity;  // always zero
  Point3D position;
};

struct Limit {
  const void* volume;
  float time;
};

struct RecentCrash {
  const void* first;
  const void* second;
  float time;
};

CrashSlot g_slots[CRASH_SLOTS];
bool g_begun = false;
int g_next = 0;
Limit g_limiter[SPLASH_LIMITER];
int g_limiter_next = 0;
GameSound3D* g_splash = nullptr;
Point3D g_splash_velocity, g_splash_position;
int g_name_counter = 0;  // carries over from race to race
// The pairs that crashed lately: a pair sounds once in half a second even
// while more pairs than slots are crashing (a row of cones set down at once).
RecentCrash g_recent[CRASH_RECENT];
int g_recent_next = 0;

// A crash-class 3D sound reading its place and velocity from the caller's
// vectors; none without a sound system (the dedicated server, most tests).
GameSound3D* MakeSound(const char* file, const Point3D* velocity, const Point3D* position) {
  return sound_has_begun() ? SoundCreate3D(file, SNDCLASS_CRASH, velocity, position) : nullptr;
}

void Play(GameSound3D* sound, float loudness) {
  sound->SetVolume(loudness);
  sound->RequestPlay(false);
}

void PlaySlot(CrashSlot& s, const Point3D& p, float loudness) {
  if (!s.sound) return;
  // Set before playing, because the sound reads its place through a pointer to this field.
  s.position = p;
  Play(s.sound, loudness);
}

// Records the crash even when the slot has no sound. An impulse of 5000 gives loudness 0.5, and
// 10000 or more gives 1.
void TriggerSlot(CrashSlot& s, const Point3D& p, const Point3D& j) {
  float loud = fminf(len(j) * 0.0001f, 1.0f);
  unsigned char ev[REV_CRASH_SIZE];
  put_i32(ev, 1234);
  put_v(ev + 4, p);
  put_f(ev + 16, loud);
  PhysReplayAddEvent(REV_CRASH, ev, REV_CRASH_SIZE);
  PlaySlot(s, p, loud);
  PHYS_ASSERT(!PhysReplayPlayMode(), "collide", "!PhysReplayPlayMode()");
}

int CrashHandler(const void* payload) {
  const unsigned char* e = static_cast<const unsigned char*>(payload);
  // A damaged file's event is skipped; the game's own recording holds no other.
  if (get_i32(e) != 1234) {
    PHYS_ASSERT(PhysReplayFromFile(), "collide", "e->sanity_cookie == 1234");
    return REV_CRASH_SIZE;
  }
  PlaySlot(g_slots[g_next], get_v(e + 4), get_f(e + 16));
  g_next = (g_next + 1) % CRASH_SLOTS;
  return REV_CRASH_SIZE;
}

int SplashHandler(const void* payload) {
  // The recorded payload has the effect's own layout, so it is posted unchanged.
  PhysTaskPostEvent(EFFECT_SPLASH, payload, EFFECT_SPLASH_SIZE);
  return EFFECT_SPLASH_SIZE;
}

}  // namespace

void CollideBegin() {
  static const char* names[3] = {"crash1.sfx", "crash2.sfx", "crash3.sfx"};
  for (CrashSlot& s : g_slots) {
    s.time = 0.0f;
    s.first = s.second = nullptr;
    s.velocity = s.position = zero();
    // The counter runs on between races, so the slots change samples: slot 0 gets crash2 in the
    // first race and, eight slots later, crash1 in the second.
    g_name_counter++;
    s.sound = MakeSound(names[g_name_counter % 3], &s.velocity, &s.position);
  }
  g_next = 0;
  for (RecentCrash& r : g_recent) r = RecentCrash{nullptr, nullptr, 0.0f};
  g_recent_next = 0;
  for (Limit& l : g_limiter) l = Limit{nullptr, 0.0f};
  g_limiter_next = 0;
  g_splash_velocity = g_splash_position = zero();
  g_splash = MakeSound("splash.sfx", &g_splash_velocity, &g_splash_position);
  PhysReplayInstallEventHandler(REV_CRASH, CrashHandler);
  PhysReplayInstallEventHandler(REV_SPLASH, SplashHandler);
  g_begun = true;
}

void CollideEnd() {
  if (!g_begun) return;
  // The handlers go first, since CrashHandler plays the sounds deleted below.
  PhysReplayUninstallEventHandler(CrashHandler);
  PhysReplayUninstallEventHandler(SplashHandler);
  delete g_splash;
  g_splash = nullptr;
  for (int i = CRASH_SLOTS - 1; i >= 0; i--) {
    delete g_slots[i].sound;
    g_slots[i].sound = nullptr;
  }
  g_begun = false;
}

void CollideEffect(const void* a, const void* b, const Point3D& p, const Point3D& j, const Point3D& n,
                   const Point3D& v) {
  // The limits are squared: puffs need an impulse above 100 and a speed above 7, while the sparks
  // further down need a speed above 5.
  if (len2(j) > 10000.0f && len2(v) > 49.0f) {
    // Removes the part of v along n, leaving the sliding velocity: v (3, -4, 0) with n (0, 1, 0)
    // gives (3, 0, 0). n must have unit length.
    Point3D vt = sub(v, scale(n, dot(v, n)));
    unsigned char ev[EFFECT_PUFFS_SIZE];
    put_v(ev, vt);
    put_v(ev + 12, p);
    put_v(ev + 24, j);
    PhysTaskPostEvent(EFFECT_PUFFS, ev, EFFECT_PUFFS_SIZE);
  }
  if (len2(v) > 25.0f) {
    unsigned char ev[EFFECT_SPARKS_SIZE];
    put_v(ev, v);
    put_v(ev + 12, p);
    PhysTaskPostEvent(EFFECT_SPARKS, ev, EFFECT_SPARKS_SIZE);
  }
  // The effect events above are posted even without CollideBegin; only the sound and the recording
  // need it.
  if (!g_begun) return;
  float now = PhysicsGetTime();
  // The parties are matched in order, and only accepted crashes are stored, so a lasting contact
  // can sound again after half a second.
  for (const RecentCrash& r : g_recent)
    if (r.first == a && r.second == b && r.time > now - 0.5f) return;
  g_recent[g_recent_next] = RecentCrash{a, b, now};
  g_recent_next = (g_recent_next + 1) % CRASH_RECENT;
  CrashSlot& s = g_slots[g_next];
  s.time = now;
  s.first = a;
  s.second = b;
  TriggerSlot(s, p, j);
  g_next = (g_next + 1) % CRASH_SLOTS;
}

void CollideSplash(const void* vol, const Point3D& p, const Point3D& v) {
  float now = PhysicsGetTime();
  for (const Limit& l : g_limiter)
    if (l.volume == vol && now - l.time < 1.0f) return;
  // A splash needs downward motion and a speed above about 2.1. The negated tests turn NaN away as
  // well.
  if (!(v.y < 0.0f) || !(len2(v) > 4.4444447f)) return;
  unsigned char ev[EFFECT_SPLASH_SIZE];
  put_v(ev, v);
  put_v(ev + 12, p);
  // Only the low 32 bits of the address are kept, so on a 64-bit platform this is an identity and
  // not a usable pointer.
  put_u32(ev + 24, (uint32_t)(uintptr_t)vol);
  PhysTaskPostEvent(EFFECT_SPLASH, ev, EFFECT_SPLASH_SIZE);
  PhysReplayAddEvent(REV_SPLASH, ev, EFFECT_SPLASH_SIZE);
  g_limiter[g_limiter_next] = Limit{vol, now};
  g_limiter_next = (g_limiter_next + 1) % SPLASH_LIMITER;
  if (!g_splash) return;
  g_splash_velocity = v;
  g_splash_position = p;
  Play(g_splash, fminf(len(v) * 0.05625f, 1.0f));
}
