// A ground-tree walk remembered by its caller, so a query near the last one
// repeats no walk.
#pragma once

#include <cstdint>

// The last walk of one caller (a wheel): the start node, the lines it
// passed and the side taken at each. A point on the same sides of all of
// them ends in the same leaf, so the walk is not repeated; one that has
// crossed a line takes the walk up again from that line's node.
constexpr int BPP_CACHE_DEPTH = 32;
struct BppLeafCache {
  uint32_t serial = 0;  // of the tree; 0 caches nothing
  int32_t start = -1, leaf = -1;
  int32_t count = 0;
  uint32_t sides = 0;  // bit i: the great side at step i
  // The line of each step, side(x, z) = a x + b z + c, by coefficient so
  // that the recheck takes four steps at once.
  alignas(16) float line_a[BPP_CACHE_DEPTH] = {};
  alignas(16) float line_b[BPP_CACHE_DEPTH] = {};
  alignas(16) float line_c[BPP_CACHE_DEPTH] = {};
  int32_t node[BPP_CACHE_DEPTH];  // the node of each step
};
