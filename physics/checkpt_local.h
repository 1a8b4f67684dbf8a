// The check point's creation record, inside the physics.
#pragma once

#include "physics/checkpt.h"

constexpr int CHECKPOINT_DATA_SIZE = 32;

void PhobMakeCheckPointData(unsigned char* rec, const Point3D& a, const Point3D& b);
