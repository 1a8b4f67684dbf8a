// The ground tree's record, its building and its walks, inside the physics.
#pragma once

#include "physics/bpp.h"

constexpr uint32_t BPP_TYPE = 0x42505054;  // 'BPPT'
constexpr int BPP_VERSION = 2;
constexpr size_t BPP_HEADER_SIZE = 20;
constexpr size_t BPP_TRIANGLE_SIZE = 56;
constexpr size_t BPP_NODE_SIZE = 28;
constexpr int BPP_MAX_DEPTH = 2048;

// Parses a 'BPPT' resource image into `out`. False, with a reason in `err`,
// for anything out of bounds: sizes, indices, cycles, over-deep trees.
bool BppParse(const void* data, size_t size, BppTree* out, std::string* err);
// The resource image of a tree (address slots written as 0).
std::vector<uint8_t> BppWrite(const BppTree& tree);
// Builds a ground tree over triangles (the plane of each is computed here,
// normal pointing up). Triangles that are vertical in plan are left out.
BppTree BppBuild(const std::vector<BppTriangle>& tris);
// A triangle with its plane computed from its vertices, normal up.
BppTriangle BppMakeTriangle(const Point3D& a, const Point3D& b, const Point3D& c, int surface);

// Makes an already parsed tree current (or none); the caller keeps it.
void BppSetCurrent(const BppTree* tree);
const BppTree* BppGetCurrent();

// Builds (or rebuilds) the tree's start grid; BppParse and BppBuild call it.
// Call it again after changing nodes by hand.
void BppIndex(BppTree* tree);
// True when the ground a lookup at (x, z) could find, if any, is surely more
// than `distance` below the point (measured along its normal). False when
// unsure; the caller then asks the tree.
bool BppClearAbove(const BppTree& t, float x, float y, float z, float distance);
// True when BppClearAbove is surely true for every sphere of a group: centres
// in the plan box [x0, x1] x [z0, z1], none reaching below `bottom`, no
// radius above `radius`, no centre height above `height` in magnitude.
// False when unsure; the caller then asks for each sphere.
bool BppBoxClearAbove(const BppTree& t, float x0, float z0, float x1, float z1, float bottom, float radius,
                      float height);
// Leaf of a plan point: the triangle index, or -1.
int BppFindLeaf(const BppTree& t, float x, float z);
// The same leaf, tried first against the cache's last walk, which it keeps.
int BppFindLeafCached(const BppTree& t, float x, float z, BppLeafCache* cache);
