// The wall tree's record, its building and its queries, inside the physics.
#pragma once

#include "physics/bsp.h"

constexpr uint32_t BSP_TYPE = 0x42535054;  // 'BSPT'
constexpr int BSP_VERSION = 0;
constexpr size_t BSP_NODE_SIZE = 12;
constexpr size_t BSP_POLY_SIZE = 92;
constexpr int BSP_MAX_DEPTH = 4096;

bool BspParse(const void* data, size_t size, BspTree* out, std::string* err);
std::vector<uint8_t> BspWrite(const BspTree& tree);
// Builds a tree from triangles (A, B, C counter-clockwise seen from the front).
BspTree BspBuild(const std::vector<BspPoly>& tris);
BspPoly BspMakePoly(const Point3D& a, const Point3D& b, const Point3D& c);

void BspSetCurrent(const BspTree* tree);
const BspTree* BspGetCurrent();

// The first polygon hit going from start to end (index), or -1.
int BspSegmentCast(const Point3D* start, const Point3D* end, Point3D* point);
// The nearest polygon point within radius, with the unit normal towards the point; or -1.
int BspNearest(const Point3D* point, float radius, Point3D* out, Point3D* normal);
