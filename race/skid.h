// Skid marks: a ring of quads shared by the four wheel trails of one car,
// laid while a tyre slides and kept after it, the oldest reused first.
#pragma once

#include <cstdint>

#include "graphics/graphics_api.h"
#include "race/world_parts.h"
#include "race/world_parts_local.h"

enum { SKID_FREE = 0, SKID_LAYING = 1, SKID_DONE = 2 };

struct SkidQuad {
  Point3D p[4];  // near-left, near-right, far-left, far-right
  int state = SKID_FREE;
  intptr_t owner = 0;
};

class SkidMarks : public WorldObject {
 public:
  explicit SkidMarks(int capacity);
  ~SkidMarks() override;
  bool IsVisible() override;
  void Draw() override;
  int DrawOrder() override { return -1002; }
  // The next quad that is not being laid, from the ring position on; null
  // when every quad is being laid.
  SkidQuad* Take(intptr_t owner);
  // Every quad not being laid becomes free; the ring starts again at 0.
  void Reset();
  int CountInState(int state) const;

  int capacity;
  SkidQuad* quads;
  int ring = 0;

 private:
  D3DLVERTEX* verts_;
  uint16_t* indices_;
};

// One wheel's trail.
class SkidTrail {
 public:
  void Attach(SkidMarks* marks) { this->marks = marks; }
  // A point of the sliding contact; axis is the car's up axis. dt is the
  // race time since the previous point (a point every 1/60 s ages the quad
  // by 1/30).
  void Add(const Point3D& point, const Point3D& axis, float dt = 1.0f / 60.0f);
  // The quad being laid is finished.
  void End();
  // Forgets the quad being laid (the ring's reset frees it).
  void Reset();

  SkidMarks* marks = nullptr;
  SkidQuad* quad = nullptr;
  Point3D edge[2]{};  // the trail's last edge, left and right
  float age = 0;
  bool fresh = true;
};
