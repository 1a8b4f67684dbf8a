// The table of the parts that fill the world (movable track objects, car
// objects, effects and effect events) that the game's wiring installs once
// at start.
#pragma once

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
