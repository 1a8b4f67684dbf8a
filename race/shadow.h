// A car's shadow (a flattened copy of a coarse body model dropped on the
// ground) and its reflection on a wet road (a body model mirrored in the
// ground plane under the car).
#pragma once

#include "graphics/graphics_api.h"
#include "race/wobj.h"
#include "race/world_parts_local.h"

// What an attached effect reads of its car.
struct FxCarView {
  WorldObject* object;  // visibility and depth
  const Place* place;
  int number;
};

class Shadow : public AttachedObject {
 public:
  // The model of the car at level `lod` is copied with every surface on the
  // dark corner of "wheels.tex".
  Shadow(const FxCarView& car, const char* car_name, int lod);
  ~Shadow() override;
  void Update() override;
  bool IsVisible() override;
  void Draw() override;
  int DrawOrder() override { return -1000; }
  // The flattened vertices for the car's place and the camera; returns the
  // alpha (0 when nothing shows).
  float Flatten(const Point3D& camera);

  FxCarView car;
  float dist_sqr = 1e30f;
  mrModel* source = nullptr;
  mrModel* shadow = nullptr;
};

// The shadow's alpha for a car h metres above its ground point and a camera
// `distance` metres away.
float ShadowAlpha(float h, float distance);

class Reflection : public AttachedObject {
 public:
  Reflection(const FxCarView& car, const char* car_name, const mrTextureSubst* subst, int subst_count);
  ~Reflection() override;
  void Update() override;
  bool IsVisible() override;
  void Draw() override;
  int DrawOrder() override { return -1003; }
  // The mirrored place for a ground hit point and normal (smoothed into
  // `normal`); false when the ground is not found.
  bool MirrorPlace(Place* out);

  FxCarView car;
  float dist_sqr = 1e30f;
  mrModel* model = nullptr;
  Point3D normal{0, 1, 0};
};
