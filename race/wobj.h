// World objects built on the bases of the world: a track object with a model
// of its own, a pole or flap drawn with a dyno model of the graphics tree,
// and an object attached to an owner (a car's shadow and reflection).
#pragma once

#include "race/world_parts.h"
#include "race/world_parts_local.h"

struct mrModel;

// Obstacles, visible checkpoints and horn balls: the model is loaded by name
// and destroyed with the object.
class ModelWobject : public Wobject {
 public:
  ModelWobject(const unsigned char* record, const char* model_name);
  ~ModelWobject() override;
  void Draw() override;
  mrModel* model = nullptr;
};

// A moving scenery object: the model belongs to the graphics tree.
class WobbleObject : public Wobject {
 public:
  explicit WobbleObject(const unsigned char* record);
  void Draw() override;
  mrModel* model = nullptr;
};

// Visible and as deep as its owner.
class AttachedObject : public WorldObject {
 public:
  explicit AttachedObject(WorldObject* owner) : owner(owner) {}
  bool IsVisible() override { return owner->IsVisible(); }
  float Depth() override { return owner->Depth(); }
  WorldObject* owner;
};
