// What the world draws: the world-object base classes, and the table of the
// parts that fill it (WorldPartsRegister installs it) as the world reads it.
//
// The world keeps every object in one list and calls, each frame: Update,
// IsVisible, then Draw at once or, for transparent objects, Depth for the
// far-to-near sort and a later Draw; after the 3D passes Draw2D on the page.
// A wobject's place comes from its physics object: it registers a creation
// record when built, and WorldUpdate calls Sync with the packet's object area.
#pragma once

#include <cstdint>

#include "race/world_parts.h"
#include "useful/geom.h"

struct CarEntry;
struct PhysicsEvents;
class Wobject;

// ---------------------------------------------------------------- parts

// Every entry must be set (WorldSetParts names the first one missing).
struct WorldParts {
  // A track object drawn with a model of its own (obstacles, visible
  // checkpoints, horn balls): registers the record.
  Wobject* (*MakeModelWobject)(const unsigned char* record, const char* model);
  // A pole or flap drawn with the graphics tree's dyno model of the id at
  // record bytes 24..27: registers the record.
  Wobject* (*MakeWobbleObject)(const unsigned char* record);
  // The car object of car entry `car` of the record (484 bytes): registers
  // it with the physics and the car manager; it adds its own effects
  // (shadow, skids, smoke) with WorldAddObject.
  Wobject* (*MakeCarObject)(const unsigned char* record, const CarEntry* entry, int car);
  Wobject* (*MakeGhostCarObject)(const unsigned char* record, const CarEntry* entry, int car);

  // Effects of a race: begun after the track, ended before it; the begin may
  // add the effect objects (splashes, debris, sparks) with WorldAddObject.
  void (*EffectsBegin)();
  void (*EffectsEnd)();
  // The race's effect events of each packet (smoke, sparks, splashes).
  void (*EventBegin)();
  void (*EventEnd)();
  void (*EventDispatch)(const PhysicsEvents* events);
};

void WorldSetParts(const WorldParts& parts);
// The parts of the world that the car objects fill.
WorldParts WorldPartsFull();

struct Canvas;

// ---------------------------------------------------------------- objects

class WorldObject {
 public:
  virtual ~WorldObject() {}
  // Once on every object after the physics has started.
  virtual void Begin() {}
  // Every frame before the visibility test.
  virtual void Update() {}
  virtual bool IsVisible() = 0;
  virtual bool IsTransparent() { return false; }
  virtual void Draw() = 0;
  virtual void Draw2D(Canvas* page) {}
  // The world sorts its list by it, ascending, once at begin.
  virtual int DrawOrder() { return 0; }
  // View depth of a transparent object; the base is the panic
  // "Not a Z-able object!".
  virtual float Depth();
};

// An object with a place: visible unless more than 8 m behind the camera
// plane; its depth is the distance along the camera's forward axis.
class PositionedObject : public WorldObject {
 public:
  bool IsVisible() override;
  float Depth() override;
  Place place{};
};

constexpr uint16_t WOBJECT_FIRST_STAMP = 0x0BAD;

// An object whose place comes from a physics object's packet message.
class Wobject : public PositionedObject {
 public:
  // Copies the message's place (bytes 4..51) into place.
  virtual void SetState(const unsigned char* message);
  // Applies the message at the object's offset when its update counter
  // changed or the physics is paused.
  void Sync(const unsigned char* object_area);
  // Hands the creation record to the physics, which gives the offset.
  void Register(const void* record);
  int message_offset = -1;
  uint16_t stamp = WOBJECT_FIRST_STAMP;
};

// ---------------------------------------------------------------- parts

const WorldParts& WorldGetParts();
const char* WorldPartsMissing(const WorldParts& parts);
