// Aerodynamic surfaces: lift and drag coefficient curves of the angle of
// attack, fitted as quadratics through three measured points, and the force
// of a surface in an air flow.
#pragma once

#include <cstdint>

#include "useful/geom.h"

constexpr int MAX_AERO = 4;
constexpr int AERO_RECORD_SIZE = 48;

// The input record of a descriptor (48 bytes, little-endian).
struct AeroRecord {
  uint32_t kind;
  float min_angle, max_angle;  // degrees
  float angle[3];              // degrees, of the three measured points
  float lift[3];
  float drag[3];
};
static_assert(sizeof(AeroRecord) == AERO_RECORD_SIZE, "aero record layout");

class AeroDesc {
 public:
  void Set(const AeroRecord& r);
  // Coefficient times speed^2, at the angle held to the descriptor's range.
  float Lift(float speed, float angle) const;
  float Drag(float speed, float angle) const;
  // The force of a surface with unit normal n and chord direction t (in the
  // frame of the flow v) set at angle d.
  void Force(Point3D* out, const Point3D& v, const Point3D& n, const Point3D& t, float d) const;

  uint32_t kind = 0;
  float min_angle = 0, max_angle = 0;  // radians
  float lift_a = 0, lift_b = 0, lift_c = 0;
  float drag_a = 0, drag_b = 0, drag_c = 0;
};

void AeroBegin();
void AeroEnd();
AeroDesc* AeroGetDesc(int n);
