// A puff of tyre or scrape smoke: a camera-facing quad that plays the eight
// frames of "effects.tex" while it grows, drifts and fades.
#pragma once

#include "race/world_parts.h"
#include "race/world_parts_local.h"

class SmokeObject : public PositionedObject {
 public:
  // velocity is in metres per frame at 60 frames per second.
  void Start(const Point3D& position, const Point3D& velocity, bool dark);
  void Update() override;
  bool IsVisible() override { return active; }
  bool IsTransparent() override { return true; }
  void Draw() override;

  // The look of fraction x (0 at the start, 1 at the end) of the puff's life;
  // a frame outside 0..7 leaves it as it was.
  void SetFraction(float x);

  bool active = false;
  bool dark = false;
  Point3D velocity{0, 0, 0};
  float end_time = 0, lifetime = 1, alpha = 0;
  float last_time = 0;
  int frame = 7;
  float u0 = 0, u1 = 0, half_size = 0.2f;
};

// The alpha of a puff with `remaining` seconds to live: it rises over the
// start of its life and falls over its last second.
float SmokeAlpha(float remaining);
