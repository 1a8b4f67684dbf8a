// The ground tree: ground triangles under a 2D partition of the ground plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "physics/bppcache.h"
#include "useful/geom.h"

struct BppTriangle {
  float a, b, c, d;  // plane; (a, b, c) is the ground normal
  Point3D v[3];
  int16_t surface;
};

struct BppNode {
  float a, b, c;     // side(x, z) = a x + b z + c; > 0 is the great side
  int32_t less_tri;  // leaf triangle when there is no less child; -1 no ground
  int32_t great_tri;
  int32_t less;  // child node index, -1 for none
  int32_t great;
};

// A square grid over the ground plan; each cell holds the deepest node whose
// line leaves the whole cell on one side, so a leaf walk can start there.
// Not part of the stored record; rebuilt by BppIndex.
struct BppGrid {
  float x0 = 0, z0 = 0, inv_cell = 0;
  int32_t nx = 0, nz = 0;
  size_t node_count = 0;  // the tree it was made for; a grid that does not match is ignored
  int32_t root = -1;
  // Per cell: the walk's start node, the highest any leaf ground reachable
  // in the cell rises, and the flattest such ground's upward normal share
  // (0: no bound); together, since a query reads all three.
  struct Cell {
    int32_t start;
    float top, up;
  };
  std::vector<Cell> cells;
};

struct BppTree {
  std::vector<BppTriangle> tris;
  std::vector<BppNode> nodes;
  int32_t root = 0;
  int32_t spare = 0;  // header word that is not read
  BppGrid grid;
  uint32_t serial = 0;  // new at each BppIndex: leaf caches of an older one miss
};

// Loads "track.bpp"-style resources by name and makes the tree current;
// every failure is fatal with a message that names it.
const BppTree* BppLoad(const char* name);
void BppFree();
