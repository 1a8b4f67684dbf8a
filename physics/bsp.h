// The collision tree: a 3D partition of a track's solid triangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "useful/geom.h"

constexpr uint32_t BSP_TYPE = 0x42535054;  // 'BSPT'
constexpr int BSP_VERSION = 0;
constexpr size_t BSP_NODE_SIZE = 12;
constexpr size_t BSP_POLY_SIZE = 92;
constexpr int BSP_MAX_DEPTH = 4096;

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

bool BspParse(const void* data, size_t size, BspTree* out, std::string* err);
std::vector<uint8_t> BspWrite(const BspTree& tree);
// Builds a tree from triangles (A, B, C counter-clockwise seen from the front).
BspTree BspBuild(const std::vector<BspPoly>& tris);
BspPoly BspMakePoly(const Point3D& a, const Point3D& b, const Point3D& c);

const BspTree* BspLoad(const char* name);
void BspFree();
void BspSetCurrent(const BspTree* tree);
const BspTree* BspGetCurrent();

// The first polygon hit going from start to end (index), or -1.
int BspSegmentCast(const Point3D* start, const Point3D* end, Point3D* point);
// The nearest polygon point within radius, with the unit normal towards the point; or -1.
int BspNearest(const Point3D* point, float radius, Point3D* out, Point3D* normal);
