// Checkpoints: gates that report crossings to the referee.
#pragma once

#include "physics/phobroot.h"

class CheckPoint : public PhobRoot {
 public:
  CheckPoint(const PhobData* data, int message_offset);
  ~CheckPoint() override {}
  // True when a move from `from` to `to` crosses the gate forwards (x, z plane).
  bool IsCrossed(const Point3D& from, const Point3D& to) const;

  Point3D a;
  Point3D b;
};
