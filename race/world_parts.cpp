// The world-object bases and the parts table.
#include "race/world_parts.h"

#include <cstdio>
#include <cstring>

#include "graphics/graphics_api.h"
#include "physics/physics_api.h"
#include "race/graf.h"
#include "race/world.h"
#include "race/world_local.h"
#include "race/world_parts_local.h"
#include "race/worlddata.h"
#include "useful/log.h"

// ---------------------------------------------------------------- bases

float WorldObject::Depth() { LogPanic("Not a Z-able object!"); }

namespace {

// Projects the offset from the camera onto its forward axis, so sideways distance does not count.
// With the camera at the origin looking along +z, an object at (50, 0, -8) has depth -8, which
// IsVisible just rejects.
float ViewDepth(const Place& place) {
  const Place& cam = *WorldGetCamera();
  const Point3D& o = place.origin;
  const Point3D& c = cam.origin;
  // Row 2 of the camera axes is its forward axis.
  return (o.x - c.x) * cam.m[6] + (o.y - c.y) * cam.m[7] + (o.z - c.z) * cam.m[8];
}

}  // namespace

bool PositionedObject::IsVisible() { return ViewDepth(place) > -8.0f; }
float PositionedObject::Depth() { return ViewDepth(place); }

// Skips the message's first four bytes, whose first two are the counter that Sync compares.
void Wobject::SetState(const unsigned char* message) { memcpy(&place, message + 4, sizeof(Place)); }

void Wobject::Sync(const unsigned char* area) {
  // Still negative means the physics has given this object no message.
  if (message_offset < 0) return;
  const unsigned char* msg = area + message_offset;
  uint16_t counter;
  memcpy(&counter, msg, sizeof counter);
  // An unchanged counter saves the copy and any work an override does. While paused, the message
  // is applied on every call.
  if (counter != stamp || PhysicsIsPaused()) {
    stamp = counter;
    SetState(msg);
  }
}

// Passes the address of message_offset, through which the physics stores where this object's
// message lies.
void Wobject::Register(const void* record) { PhysicsAddObject((const PhobData*)record, &message_offset); }

// The message and packet header layouts both rely on this size: a Place copied from byte 4 ends at
// byte 51.
static_assert(sizeof(Place) == 48);

// ---------------------------------------------------------------- table

namespace {

struct PartsState {
  WorldParts parts{};
  bool installed = false;
};

PartsState& S() {
  static PartsState s;
  return s;
}

}  // namespace

// Returns the name of the first null entry, or null when the table is complete. A new WorldParts
// entry needs its own line here to be checked.
const char* WorldPartsMissing(const WorldParts& p) {
#define WP_CHECK(f) \
  if (!p.f) return #f;
  WP_CHECK(MakeModelWobject)
  WP_CHECK(MakeWobbleObject)
  WP_CHECK(MakeCarObject)
  WP_CHECK(MakeGhostCarObject)
  WP_CHECK(EffectsBegin)
  WP_CHECK(EffectsEnd)
  WP_CHECK(EventBegin)
  WP_CHECK(EventEnd)
  WP_CHECK(EventDispatch)
#undef WP_CHECK
  return nullptr;
}

void WorldSetParts(const WorldParts& parts) {
  // Checked before storing, so an incomplete table is never marked as installed.
  if (const char* missing = WorldPartsMissing(parts)) LogPanic("World parts: %s is not set", missing);
  S().parts = parts;
  S().installed = true;
}

const WorldParts& WorldGetParts() {
  if (!S().installed) LogPanic("World parts were not installed");
  return S().parts;
}
