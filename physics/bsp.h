// The collision tree: a 3D partition of a track's solid triangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "useful/geom.h"

struct BspPoly {
  Point3D n;  // plane: signed distance of p is p . n + d
  float d;
  Point3D v[3];
  Point3D e[3];  // outward normals of the edge planes through A, B and C
};

struct BspNode {
  int32_t poly;   // index into polys
  int32_t front;  // node index, -1 for none
  int32_t back;
};

struct BspTree {
  std::vector<BspNode> nodes;  // node 0 is the root
  std::vector<BspPoly> polys;
};

const BspTree* BspLoad(const char* name);
void BspFree();
