// The collision effects and their records, inside the physics.
#pragma once

#include "physics/collide.h"

constexpr int EFFECT_SPLASH_SIZE = 28;
constexpr int EFFECT_SPARKS_SIZE = 24;
constexpr int EFFECT_PUFFS_SIZE = 36;
constexpr int REV_CRASH_SIZE = 20;
constexpr int CRASH_SLOTS = 8;
constexpr int SPLASH_LIMITER = 32;
constexpr int CRASH_RECENT = 32;

void CollideBegin();
void CollideEnd();
// A resolved contact: parties (identities only), point, impulse (or force),
// normal, and the velocity of the first party's body at the point.
void CollideEffect(const void* first, const void* second, const Point3D& p, const Point3D& j, const Point3D& n,
                   const Point3D& v);
void CollideSplash(const void* volume, const Point3D& p, const Point3D& v);
